// NSF and NSFe files and their 6502 sound driver. Plain functions, any thread.
//
// Memory: the image loads at $8000 (banks 0-7 in order when a file is padded with
// bank switching on). INIT = $8000 takes the song index
// in A, PLAY runs once a frame (60 Hz). Code first, then the tables below, then the data.
//
// Song table: 8 bytes per song, four little-endian pointers to the event streams of
// pulse 1, pulse 2, triangle and noise. Each channel reads its own stream; a channel's
// timer counts frames down to its next event.
//
// Stream events:
//   $00 d           rest: mute the channel for d frames (d = 1..255)
//   $01..$40 d      note for d frames; index n plays MIDI note n + 32 on a pulse (the
//                   period table covers A1..C7), one octave lower on the triangle
//   $01..$90 d      on the noise channel: $400E = value - 1 (bit 7: short mode)
//   $FC d           wait d more frames, leaving the channel as it is (long notes)
//   $FD v           set the channel's first register ($4000/$4004/$4008/$400C) for the
//                   following notes: duty, envelope or linear counter
//   $FE             stop: mute the channel, clear its $4015 bit, stay silent
//   $FF lo hi       continue at address hi:lo (loops)
//
// Zero page: $00-$01 stream pointer, $02 saved X, $03 note, $04 $4015 mask,
// $10/$14 stream pointers lo/hi, $18 timers, $1C active flags, $20 instruments (x4 each).

#include "internal.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <stdexcept>

namespace demogen {
namespace {

// A small 6502 assembler: bytes, labels and fix-ups for absolute and relative operands.
class Asm {
public:
    explicit Asm(std::uint16_t origin) : origin_(origin) {}

    std::uint16_t here() const { return static_cast<std::uint16_t>(origin_ + code_.size()); }

    void label(const std::string& name) {
        if (!labels_.emplace(name, here()).second) throw std::logic_error("label twice: " + name);
    }
    void byte(std::uint8_t b) { code_.push_back(b); }
    void op(std::uint8_t opcode) { byte(opcode); }
    void op(std::uint8_t opcode, std::uint8_t operand) { byte(opcode); byte(operand); }
    void opAbs(std::uint8_t opcode, std::uint16_t address) {
        byte(opcode);
        byte(address & 0xFF);
        byte(address >> 8);
    }
    void opAbs(std::uint8_t opcode, const std::string& target) {
        byte(opcode);
        word(target);
    }
    void word(const std::string& target) {
        fixups_.push_back({code_.size(), target, false});
        byte(0);
        byte(0);
    }
    void branch(std::uint8_t opcode, const std::string& target) {
        byte(opcode);
        fixups_.push_back({code_.size(), target, true});
        byte(0);
    }

    std::uint16_t address(const std::string& name) const {
        auto it = labels_.find(name);
        if (it == labels_.end()) throw std::logic_error("no label " + name);
        return it->second;
    }

    Bytes finish() {
        for (const Fixup& f : fixups_) {
            std::uint16_t target = address(f.target);
            if (f.relative) {
                int offset = target - (origin_ + static_cast<int>(f.at) + 1);
                if (offset < -128 || offset > 127) throw std::logic_error("branch too far: " + f.target);
                code_[f.at] = static_cast<std::uint8_t>(offset & 0xFF);
            } else {
                code_[f.at] = target & 0xFF;
                code_[f.at + 1] = target >> 8;
            }
        }
        return code_;
    }

private:
    struct Fixup {
        std::size_t at;
        std::string target;
        bool relative;
    };
    std::uint16_t origin_;
    Bytes code_;
    std::map<std::string, std::uint16_t> labels_;
    std::vector<Fixup> fixups_;
};

// Opcodes used by the driver.
enum : std::uint8_t {
    ADC_IMM = 0x69, ADC_ZP = 0x65, AND_ABSX = 0x3D, ASL_A = 0x0A, BEQ = 0xF0, BNE = 0xD0,
    CLC = 0x18, CMP_IMM = 0xC9, CPX_IMM = 0xE0, DEC_ZPX = 0xD6, INX = 0xE8, INY = 0xC8,
    JMP_ABS = 0x4C, JSR_ABS = 0x20, LDA_ABSX = 0xBD, LDA_ABSY = 0xB9, LDA_IMM = 0xA9,
    LDA_INDY = 0xB1, LDA_ZP = 0xA5, LDA_ZPX = 0xB5, LDX_IMM = 0xA2, LDX_ZP = 0xA6,
    LDY_IMM = 0xA0, ORA_IMM = 0x09, PHA = 0x48, PLA = 0x68, RTS = 0x60, SBC_IMM = 0xE9,
    SEC = 0x38, STA_ABS = 0x8D, STA_ABSY = 0x99, STA_ZP = 0x85, STA_ZPX = 0x95, STX_ZP = 0x86,
    TAY = 0xA8, TXA = 0x8A, TYA = 0x98,
};

// Zero page.
enum : std::uint8_t {
    PTR = 0x00, SAVEX = 0x02, NOTE = 0x03, MASK = 0x04,
    PTRLO = 0x10, PTRHI = 0x14, TIMER = 0x18, ACTIVE = 0x1C, INSTR = 0x20,
};

constexpr std::uint16_t kLoad = 0x8000;
constexpr int kFirstMidi = 33;  // note index 1
constexpr int kLastMidi = 96;   // note index 64
constexpr double kCpuHz = 1789773.0;

// Pulse timer value for a MIDI note: f = CPU / (16 * (t + 1)).
int pulsePeriod(int midi) {
    double hz = 440.0 * std::pow(2.0, (midi - 69) / 12.0);
    return static_cast<int>(std::lround(kCpuHz / (16 * hz))) - 1;
}

void assembleDriver(Asm& a) {
    a.label("init");
    a.op(ASL_A); a.op(ASL_A); a.op(ASL_A); a.op(TAY);
    a.op(LDX_IMM, 0);
    a.label("init_loop");
    a.opAbs(LDA_ABSY, "songs"); a.op(STA_ZPX, PTRLO); a.op(INY);
    a.opAbs(LDA_ABSY, "songs"); a.op(STA_ZPX, PTRHI); a.op(INY);
    a.op(LDA_IMM, 1); a.op(STA_ZPX, TIMER); a.op(STA_ZPX, ACTIVE);
    a.opAbs(LDA_ABSX, "silence"); a.op(STA_ZPX, INSTR);
    a.op(INX); a.op(CPX_IMM, 4); a.branch(BNE, "init_loop");
    a.op(LDA_IMM, 0x0F); a.opAbs(STA_ABS, 0x4015); a.op(STA_ZP, MASK);
    // Sweep off with negate set, so low notes are not muted by the sweep unit.
    a.op(LDA_IMM, 0x08); a.opAbs(STA_ABS, 0x4001); a.opAbs(STA_ABS, 0x4005);
    a.op(LDA_IMM, 0x30); a.opAbs(STA_ABS, 0x4000); a.opAbs(STA_ABS, 0x4004); a.opAbs(STA_ABS, 0x400C);
    a.op(LDA_IMM, 0x80); a.opAbs(STA_ABS, 0x4008);
    a.op(LDA_IMM, 0x40); a.opAbs(STA_ABS, 0x4017);
    a.op(RTS);

    a.label("play");
    a.op(LDX_IMM, 0);
    a.label("play_loop");
    a.op(LDA_ZPX, ACTIVE); a.branch(BEQ, "play_next");
    a.op(DEC_ZPX, TIMER); a.branch(BNE, "play_next");
    a.opAbs(JSR_ABS, "step");
    a.label("play_next");
    a.op(INX); a.op(CPX_IMM, 4); a.branch(BNE, "play_loop");
    a.op(RTS);

    // Reads events of channel X until one that takes time.
    a.label("step");
    a.op(LDA_ZPX, PTRLO); a.op(STA_ZP, PTR); a.op(LDA_ZPX, PTRHI); a.op(STA_ZP, PTR + 1);
    a.op(LDY_IMM, 0);
    a.label("event");
    a.op(LDA_INDY, PTR); a.op(INY);
    a.op(CMP_IMM, 0xFF); a.branch(BNE, "not_jump");
    a.op(LDA_INDY, PTR); a.op(PHA); a.op(INY); a.op(LDA_INDY, PTR); a.op(STA_ZP, PTR + 1);
    a.op(PLA); a.op(STA_ZP, PTR); a.op(LDY_IMM, 0); a.opAbs(JMP_ABS, "event");
    a.label("not_jump");
    a.op(CMP_IMM, 0xFE); a.branch(BNE, "not_stop");
    a.op(LDA_IMM, 0); a.op(STA_ZPX, ACTIVE);
    a.op(LDA_ZP, MASK); a.opAbs(AND_ABSX, "keep"); a.op(STA_ZP, MASK); a.opAbs(STA_ABS, 0x4015);
    a.opAbs(JMP_ABS, "mute");
    a.label("not_stop");
    a.op(CMP_IMM, 0xFD); a.branch(BNE, "not_instr");
    a.op(LDA_INDY, PTR); a.op(INY); a.op(STA_ZPX, INSTR); a.opAbs(JMP_ABS, "event");
    a.label("not_instr");
    a.op(CMP_IMM, 0xFC); a.branch(BNE, "note");
    a.op(LDA_INDY, PTR); a.op(INY); a.op(STA_ZPX, TIMER); a.opAbs(JMP_ABS, "advance");
    a.label("note");
    a.op(STA_ZP, NOTE);
    a.op(LDA_INDY, PTR); a.op(INY); a.op(STA_ZPX, TIMER);
    a.opAbs(JSR_ABS, "advance");
    a.op(LDA_ZP, NOTE); a.branch(BEQ, "mute");
    a.op(TXA); a.op(ASL_A); a.op(ASL_A); a.op(TAY);
    a.op(LDA_ZPX, INSTR); a.opAbs(STA_ABSY, 0x4000);
    a.op(CPX_IMM, 3); a.branch(BEQ, "noise");
    a.op(STX_ZP, SAVEX); a.op(LDX_ZP, NOTE);
    a.opAbs(LDA_ABSX, "period_lo"); a.opAbs(STA_ABSY, 0x4002);
    // Length counter index 1 (254 frames) in the high bits.
    a.opAbs(LDA_ABSX, "period_hi"); a.op(ORA_IMM, 0x08); a.opAbs(STA_ABSY, 0x4003);
    a.op(LDX_ZP, SAVEX);
    a.op(RTS);
    a.label("noise");
    a.op(LDA_ZP, NOTE); a.op(SEC); a.op(SBC_IMM, 1); a.opAbs(STA_ABS, 0x400E);
    a.op(LDA_IMM, 0x08); a.opAbs(STA_ABS, 0x400F);
    a.op(RTS);
    a.label("mute");
    a.op(TXA); a.op(ASL_A); a.op(ASL_A); a.op(TAY);
    a.opAbs(LDA_ABSX, "silence"); a.opAbs(STA_ABSY, 0x4000);
    a.op(RTS);

    // Stream pointer = PTR + Y.
    a.label("advance");
    a.op(TYA); a.op(CLC); a.op(ADC_ZP, PTR); a.op(STA_ZPX, PTRLO);
    a.op(LDA_ZP, PTR + 1); a.op(ADC_IMM, 0); a.op(STA_ZPX, PTRHI);
    a.op(RTS);

    a.label("keep");
    for (std::uint8_t b : {0xFE, 0xFD, 0xFB, 0xF7}) a.byte(b);
    // Constant volume 0 for pulses and noise; linear counter 0 for the triangle.
    a.label("silence");
    for (std::uint8_t b : {0x30, 0x30, 0x80, 0x30}) a.byte(b);

    a.label("period_lo");
    a.byte(0);
    for (int m = kFirstMidi; m <= kLastMidi; ++m) a.byte(pulsePeriod(m) & 0xFF);
    a.label("period_hi");
    a.byte(0);
    for (int m = kFirstMidi; m <= kLastMidi; ++m) a.byte(static_cast<std::uint8_t>(pulsePeriod(m) >> 8));
}

std::uint8_t noteIndex(int midi, const std::string& title) {
    if (midi < kFirstMidi || midi > kLastMidi)
        throw std::logic_error(title + ": note out of the NSF table: " + std::to_string(midi));
    return static_cast<std::uint8_t>(midi - kFirstMidi + 1);
}

struct Hit {
    std::uint8_t instr;  // $400C: envelope decay rate
    std::uint8_t noise;  // $400E
};
Hit drumHit(int drum) {
    switch (drum) {
        case score::Kick: return {0x02, 0x0D};
        case score::Snare: return {0x03, 0x06};
        default: return {0x00, 0x01};
    }
}

// One channel's event stream. `channel` 2 (triangle) sounds an octave below the index.
void emitStream(Asm& a, const std::string& name, int channel, const score::Voice& voice,
                std::uint8_t instr, int framesPerTick, bool loops, const std::string& title) {
    a.label(name);
    int current = -1;
    if (channel != 3) {
        a.byte(0xFD);
        a.byte(instr);
    }
    for (const score::Event& e : voice) {
        int frames = e.ticks * framesPerTick;
        std::uint8_t value = 0;
        if (e.note < 0) {
            Hit h = drumHit(e.note);
            if (h.instr != current) {
                a.byte(0xFD);
                a.byte(h.instr);
                current = h.instr;
            }
            value = static_cast<std::uint8_t>(h.noise + 1);
        } else if (e.note > 0) {
            value = noteIndex(channel == 2 ? e.note + 12 : e.note, title);
        }
        int first = std::min(frames, 255);
        a.byte(value);
        a.byte(static_cast<std::uint8_t>(first));
        for (frames -= first; frames > 0; frames -= 255) {
            a.byte(0xFC);
            a.byte(static_cast<std::uint8_t>(std::min(frames, 255)));
        }
    }
    if (loops) {
        a.byte(0xFF);
        a.word(name);
    } else {
        a.byte(0xFE);
    }
}

void putText(Bytes& out, std::size_t at, const std::string& text) {
    for (std::size_t i = 0; i < text.size() && i < 31; ++i) out[at + i] = static_cast<std::uint8_t>(text[i]);
}

}  // namespace

const std::vector<NsfSong>& nsfSongs() {
    using score::TuneId;
    static const std::vector<NsfSong> songs{
        {TuneId::Greensleeves, 0, 10, 0x8A, 0x74, 0xFF, 33, 48, true},
        {TuneId::YankeeDoodle, 12, 8, 0x4B, 0xB5, 0x30, 31, 55, true},
        {TuneId::JingleBells, 0, 7, 0x88, 0x76, 0xFF, 36, 55, false},
        {TuneId::Sakura, 12, 12, 0x8F, 0x35, 0xFF, 33, 57, true},
        {TuneId::FrereJacques, 0, 9, 0x87, 0x47, 0x30, 36, 55, true},
        {TuneId::Scarborough, 12, 10, 0x4C, 0x72, 0xFF, 38, 50, true},
    };
    return songs;
}

double nsfSongSeconds(const NsfSong& song) {
    score::Parts p = score::arrange(score::tune(song.tune), song.transpose, song.bassLow, song.backingLow);
    return p.ticks * song.framesPerTick / 60.0;
}

NsfImage assembleNsf(const std::vector<NsfSong>& songs) {
    if (songs.empty() || songs.size() > 255) throw std::logic_error("an NSF holds 1..255 songs");
    Asm a(kLoad);
    assembleDriver(a);
    a.label("songs");
    for (std::size_t s = 0; s < songs.size(); ++s)
        for (int c = 0; c < 4; ++c) a.word("song" + std::to_string(s) + "_" + std::to_string(c));
    for (std::size_t s = 0; s < songs.size(); ++s) {
        const NsfSong& song = songs[s];
        const score::Tune& tune = score::tune(song.tune);
        score::Parts p = score::arrange(tune, song.transpose, song.bassLow, song.backingLow);
        const score::Voice* voices[4] = {&p.melody, &p.second, &p.bass, &p.drums};
        const std::uint8_t instr[4] = {song.lead, song.second, song.bass, 0};
        for (int c = 0; c < 4; ++c)
            emitStream(a, "song" + std::to_string(s) + "_" + std::to_string(c), c, *voices[c], instr[c],
                       song.framesPerTick, song.loops, tune.title);
    }
    NsfImage image;
    image.code = a.finish();
    if (image.code.size() > 0x8000) throw std::logic_error("NSF image over 32 KiB");
    image.load = kLoad;
    image.init = kLoad;  // init is the first routine
    image.play = a.address("play");
    image.songs = static_cast<int>(songs.size());
    return image;
}

Bytes nsfFile(const NsfImage& image, const std::string& name, const std::string& artist,
              const std::string& copyright, std::size_t padTo, const Bytes& filler) {
    Bytes out(0x80, 0);
    const char magic[] = "NESM\x1A";
    for (int i = 0; i < 5; ++i) out[i] = static_cast<std::uint8_t>(magic[i]);
    out[5] = 1;  // version
    out[6] = static_cast<std::uint8_t>(image.songs);
    out[7] = 1;  // first song
    auto put16 = [&](std::size_t at, unsigned v) {
        out[at] = v & 0xFF;
        out[at + 1] = (v >> 8) & 0xFF;
    };
    put16(0x08, image.load);
    put16(0x0A, image.init);
    put16(0x0C, image.play);
    putText(out, 0x0E, name);
    putText(out, 0x2E, artist);
    putText(out, 0x4E, copyright);
    put16(0x6E, 16639);  // NTSC frame period in microseconds
    put16(0x78, 19997);  // PAL (unused: NTSC only)
    out[0x7A] = 0;       // NTSC
    out.insert(out.end(), image.code.begin(), image.code.end());
    if (padTo > out.size() && padTo <= 0x80 + 0x8000) {
        // Unused space of the 32 KiB the image loads into.
        for (std::size_t i = 0; out.size() < padTo; ++i) out.push_back(filler.empty() ? 0 : filler[i % filler.size()]);
    } else if (padTo > 0x80 + 0x8000) {
        // Banks 0-7 at $8000-$FFFF hold the image as it loads without banking.
        for (int i = 0; i < 8; ++i) out[0x70 + i] = static_cast<std::uint8_t>(i);
        out.resize(0x80 + 0x8000, 0);
        for (std::size_t i = 0; out.size() < padTo; ++i)
            out.push_back(filler.empty() ? 0 : filler[i % filler.size()]);
    }
    return out;
}

Bytes nsfeFile(const NsfImage& image, const NsfeTags& tags) {
    Bytes out{'N', 'S', 'F', 'E'};
    auto chunk = [&](const char* id, const Bytes& data) {
        const std::uint32_t n = static_cast<std::uint32_t>(data.size());
        for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(n >> (8 * i)));
        out.insert(out.end(), id, id + 4);
        out.insert(out.end(), data.begin(), data.end());
    };
    auto text = [](Bytes& b, const std::string& s) {
        b.insert(b.end(), s.begin(), s.end());
        b.push_back(0);
    };
    auto ints = [](const std::vector<std::int32_t>& v) {
        Bytes b;
        for (std::int32_t x : v)
            for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(static_cast<std::uint32_t>(x) >> (8 * i)));
        return b;
    };
    const Bytes info{static_cast<std::uint8_t>(image.load & 0xFF), static_cast<std::uint8_t>(image.load >> 8),
                     static_cast<std::uint8_t>(image.init & 0xFF), static_cast<std::uint8_t>(image.init >> 8),
                     static_cast<std::uint8_t>(image.play & 0xFF), static_cast<std::uint8_t>(image.play >> 8),
                     0,  // NTSC
                     0,  // no expansion sound
                     static_cast<std::uint8_t>(image.songs),
                     0};  // first track, 0-based
    chunk("INFO", info);
    chunk("DATA", image.code);
    Bytes auth;
    for (const std::string* s : {&tags.game, &tags.artist, &tags.copyright, &tags.ripper}) text(auth, *s);
    chunk("auth", auth);
    if (!tags.titles.empty()) {
        Bytes tlbl;
        for (const std::string& t : tags.titles) text(tlbl, t);
        chunk("tlbl", tlbl);
    }
    if (!tags.timeMs.empty()) chunk("time", ints(tags.timeMs));
    if (!tags.fadeMs.empty()) chunk("fade", ints(tags.fadeMs));
    if (!tags.playlist.empty()) chunk("plst", tags.playlist);
    chunk("NEND", {});
    return out;
}

Bytes makeDemoNsf() {
    return nsfFile(assembleNsf(nsfSongs()), "Tolvar NES Demo", "Tolvar Demo Works", "1986 Tolvar Demo Works");
}

}  // namespace demogen
