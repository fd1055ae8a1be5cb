/*
 * Turns tunes written as text into four voices of note events measured in eighth-note ticks. A
 * melody is stored with a chord line, and arrange drives the rest: it checks the bars, reads the
 * chords, parses the melody and builds bass, second voice and percussion to go with it. The summed
 * length of the chords is the yardstick for the other voices, and a mismatch throws instead of
 * yielding voices that drift apart. The tune table is the one piece of lasting state, and it is
 * constant once built.
 */
#include "score.h"

#include <array>
#include <cctype>
#include <stdexcept>

namespace demogen::score {
namespace {

// Semitone of a note letter within its octave.
int letterSemitone(char c) {
    // Upper case only, since a lower-case b after the letter is the flat sign. The gaps are whole
    // tones except E-F and B-C; -1 lets the caller report the full token.
    switch (c) {
        case 'C': return 0;
        case 'D': return 2;
        case 'E': return 4;
        case 'F': return 5;
        case 'G': return 7;
        case 'A': return 9;
        case 'B': return 11;
        default: return -1;
    }
}

// Quotes the whole token, not the fragment that failed, so the faulty spot can be found in a long
// tune string. Because it does not return, callers need no fallback value after it.
[[noreturn]] void bad(std::string_view what, std::string_view token) {
    throw std::logic_error(std::string(what) + ": '" + std::string(token) + "'");
}

// Accepts digits alone, so a sign or a stray bar mark glued to a length, as in "C5:2|", is
// rejected.
int parseInt(std::string_view s, std::string_view token) {
    // Four digits cap the result at 9999, so the multiplication below cannot overflow an int.
    if (s.empty() || s.size() > 4) bad("bad number", token);
    int v = 0;
    for (char c : s) {
        if (!std::isdigit(static_cast<unsigned char>(c))) bad("bad number", token);
        v = v * 10 + (c - '0');
    }
    return v;
}

// "C#" / "Bb" / "E" at the start of `s`: semitone (may be -1 or 12), and characters used.
std::pair<int, std::size_t> parsePitchClass(std::string_view s, std::string_view token) {
    // The semitone is left unwrapped on purpose: Cb gives -1 and B# gives 12, so that parse lands
    // in the neighbouring octave. Cb4 becomes 60 - 1 = 59, the same note as B3. Callers that want
    // a pitch class must wrap it themselves.
    if (s.empty()) bad("missing pitch", token);
    int pc = letterSemitone(s[0]);
    if (pc < 0) bad("bad pitch", token);
    std::size_t used = 1;
    if (s.size() > 1 && s[1] == '#') { ++pc; ++used; }
    else if (s.size() > 1 && s[1] == 'b') { --pc; ++used; }
    return {pc, used};
}

// The pieces are views into the given text, which must outlive them. Runs of spaces count as one
// separator, so the tunes can use double spaces between phrases.
std::vector<std::string_view> tokens(std::string_view text) {
    std::vector<std::string_view> out;
    std::size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
        std::size_t start = i;
        while (i < text.size() && !std::isspace(static_cast<unsigned char>(text[i]))) ++i;
        // With trailing spaces the first inner loop runs to the end and start equals i; the test
        // keeps an empty token out.
        if (i > start) out.push_back(text.substr(start, i - start));
    }
    return out;
}

// One harmony and how long it lasts, in the same ticks as the melody. Both accompaniment builders
// work from a list of these.
struct Chord {
    int root;  // pitch class 0..11
    bool minor;
    int ticks;
};

// Unlike note lengths in parse, a chord's length is not carried over to the next one: with 8-tick
// bars, "C:4 G:4 C" gives 4, 4 and 8.
std::vector<Chord> parseChords(std::string_view text, int barTicks) {
    std::vector<Chord> out;
    for (std::string_view tok : tokens(text)) {
        if (tok == "|") continue;
        std::string_view name = tok, len;
        if (auto colon = tok.find(':'); colon != std::string_view::npos) {
            name = tok.substr(0, colon);
            len = tok.substr(colon + 1);
        }
        auto [pc, used] = parsePitchClass(name, tok);
        std::string_view quality = name.substr(used);
        // A seventh chord is accepted but stored as plain major, so B7 and B produce the same
        // accompaniment.
        if (quality != "" && quality != "m" && quality != "7") bad("bad chord", tok);
        // Adding 12 before the modulo folds the unwrapped values into 0..11: -1 becomes 11 and 12
        // becomes 0.
        out.push_back({(pc + 12) % 12, quality == "m", len.empty() ? barTicks : parseInt(len, tok)});
    }
    return out;
}

// The pitch of class `pc` in the octave starting at `low`.
int place(int pc, int low) {
    // The inner +12 is needed because % keeps the sign of a negative dividend. For pc 0 and low
    // 40, -40 % 12 is -4, which becomes 8, giving 48. The result lies in low..low+11.
    return low + ((pc - low) % 12 + 12) % 12;
}

// Fills each chord exactly, so the bass has the chords' total length by construction. The count i
// restarts per chord, which puts the root on every chord change.
Voice bassLine(const std::vector<Chord>& chords, int low) {
    Voice out;
    for (const Chord& c : chords) {
        int root = place(c.root, low);
        // Prefers the fifth below the root and goes up an octave when that would fall under low.
        // With low 40, root 48 pairs with 43, but root 41 pairs with 48.
        int fifth = root - 5 >= low ? root - 5 : root + 7;
        // Root on the beat, then alternate with the fifth every quarter note.
        for (int t = 0, i = 0; t < c.ticks; t += 2, ++i) {
            // Shortens the last note of a chord with an odd length: 3 ticks become 2 and 1.
            int len = std::min(2, c.ticks - t);
            out.push_back({i % 2 == 0 ? root : fifth, len});
        }
    }
    return out;
}

// Each style must emit exactly c.ticks per chord, or the length check in arrange fails. Only the
// root is placed against low; the other chord tones are stacked above it, so the highest possible
// note is low + 18.
Voice backingLine(const std::vector<Chord>& chords, Backing style, int low) {
    Voice out;
    for (const Chord& c : chords) {
        int root = place(c.root, low);
        int third = root + (c.minor ? 3 : 4);
        int fifth = root + 7;
        switch (style) {
            case Backing::Arpeggio: {
                // The third comes twice so the figure rises and falls: C major from 60 gives 60,
                // 64, 67, 64. A 6-tick chord stops after the second note of its second round.
                const std::array<int, 4> cycle{root, third, fifth, third};
                for (int t = 0; t < c.ticks; ++t) out.push_back({cycle[t % 4], 1});
                break;
            }
            case Backing::Offbeat:
                for (int t = 0, i = 0; t < c.ticks; t += 2, ++i) {
                    // The rest takes the beat where the bass plays, and the stab follows one tick
                    // later. A chord with an odd length ends on this rest.
                    out.push_back({0, 1});
                    if (t + 1 < c.ticks) out.push_back({i % 2 == 0 ? third : fifth, 1});
                }
                break;
            case Backing::Sustain:
                out.push_back({third, c.ticks});
                break;
        }
    }
    return out;
}

// The message carries both totals and the tune's title, as the error can come from any entry in
// the table.
void requireLength(const Voice& v, int ticks, const std::string& title, const char* part) {
    if (totalTicks(v) != ticks)
        throw std::logic_error(title + ": " + part + " has " + std::to_string(totalTicks(v)) +
                               " ticks, chords have " + std::to_string(ticks));
}

// Bars marked with "|" must all be whole: catches a missing or extra note early.
void requireWholeBars(std::string_view text, int barTicks, const std::string& title) {
    // The starting length of 2 and its carrying across bar marks must match parse, otherwise this
    // count and the parsed voice would disagree. In "G4:1 G4 A4 B4 | G4 B4 A4 D4" the 1 carries
    // on, making two bars of 4.
    int bar = 0, last = 2, number = 1;
    for (std::string_view tok : tokens(text)) {
        if (tok == "|") {
            // Two bar marks in a row fail here too, as the bar between them has 0 ticks.
            if (bar != barTicks)
                throw std::logic_error(title + ": bar " + std::to_string(number) + " has " +
                                       std::to_string(bar) + " ticks");
            bar = 0;
            ++number;
            continue;
        }
        if (auto colon = tok.find(':'); colon != std::string_view::npos)
            last = parseInt(tok.substr(colon + 1), tok);
        bar += last;
    }
    // The final bar has no mark after it, so it is checked here; 0 is allowed for text that is
    // empty or ends in a mark.
    if (bar != 0 && bar != barTicks)
        throw std::logic_error(title + ": last bar has " + std::to_string(bar) + " ticks");
}

// The tunes. All are traditional or otherwise public-domain melodies, arranged here.
const std::array<Tune, 13>& tunes() {
    // Entries must stay in the order of TuneId, because tune uses the enum value as index, and
    // their fields follow the order of Tune. An upbeat is padded with a rest to pass the bar
    // check: Greensleeves opens with R:4 before A4:2 to fill 6 ticks. Built on the first call, and
    // the reference stays valid until the program ends.
    static const std::array<Tune, 13> all{{
        {"Greensleeves", "グリーンスリーブス", 6,
         "R:4 A4:2 |"
         " C5:4 D5:2 | E5:3 F5:1 E5:2 | D5:4 B4:2 | G4:3 A4:1 B4:2 | C5:4 A4:2 |"
         " A4:3 G#4:1 A4:2 | B4:4 G#4:2 | E4:4 A4:2 | C5:4 D5:2 | E5:3 F5:1 E5:2 |"
         " D5:4 B4:2 | G4:3 A4:1 B4:2 | C5:3 B4:1 A4:2 | G#4:3 F#4:1 G#4:2 | A4:6 |"
         " G5:6 | G5:3 F#5:1 E5:2 | D5:4 B4:2 | G4:3 A4:1 B4:2 | C5:4 A4:2 |"
         " A4:3 G#4:1 A4:2 | B4:4 G#4:2 | E4:6 | G5:6 | G5:3 F#5:1 E5:2 |"
         " D5:4 B4:2 | G4:3 A4:1 B4:2 | C5:3 B4:1 A4:2 | G#4:3 F#4:1 G#4:2 | A4:6",
         "E  Am C G Em Am E E Am  Am C G Em Am E Am  C C G Em Am E E E  C C G Em Am E Am",
         "", Backing::Arpeggio, "K:2 H:2 S:2"},
        {"Yankee Doodle", "ヤンキードゥードゥル", 4,
         "G4:1 G4 A4 B4 | G4 B4 A4 D4 | G4 G4 A4 B4 | G4:2 F#4:2 |"
         " G4:1 G4 A4 B4 | C5 B4 A4 G4 | F#4 D4 E4 F#4 | G4:2 G4:2 |"
         " E4:1 F#4 E4 D4 | E4 F#4 G4:2 | D4:1 E4 D4 C4 | B3:2 D4:2 |"
         " E4:1 F#4 E4 D4 | E4 F#4 G4 E4 | D4 G4 F#4 A4 | G4:2 G4:2",
         "G D G D G C D G  C G D G C C D G", "", Backing::Offbeat, "K:1 H:1 S:1 H:1"},
        {"Jingle Bells", "ジングルベル", 8,
         "E5:2 E5:2 E5:4 | E5:2 E5:2 E5:4 | E5:2 G5:2 C5:3 D5:1 | E5:8",
         "C C C:4 G:4 C", "", Backing::Offbeat, "K:2 H:2 S:2 H:2"},
        {"Sakura Sakura", "さくらさくら", 8,
         "A4:2 A4:2 B4:4 | A4:2 A4:2 B4:4 | A4:2 B4:2 C5:2 B4:2 | A4:2 B4:1 A4:1 F4:4 |"
         " E4:2 C4:2 E4:2 F4:2 | E4:2 E4:1 C4:1 B3:4 | A4:2 B4:2 C5:2 B4:2 |"
         " A4:2 B4:1 A4:1 F4:4 | E4:2 C4:2 E4:2 F4:2 | E4:2 E4:1 C4:1 B3:4 |"
         " A4:2 A4:2 B4:4 | A4:2 A4:2 B4:4 | E4:2 F4:2 B4:1 A4:1 F4:2 | E4:8",
         "Am Am Am Dm Am E Am Dm Am E Am Am Dm E", "", Backing::Sustain, "K:4 H:2 H:2"},
        {"Frere Jacques", "フレール・ジャック", 8,
         "C5:2 D5:2 E5:2 C5:2 | C5:2 D5:2 E5:2 C5:2 | E5:2 F5:2 G5:4 | E5:2 F5:2 G5:4 |"
         " G5:1 A5:1 G5:1 F5:1 E5:2 C5:2 | G5:1 A5:1 G5:1 F5:1 E5:2 C5:2 |"
         " C5:2 G4:2 C5:4 | C5:2 G4:2 C5:4",
         "C C C C C:4 G:4 C:4 G:4 C C",
         // The same melody two bars behind and an octave down: a round that loops.
         "C4:2 G3:2 C4:4 | C4:2 G3:2 C4:4 | C4:2 D4:2 E4:2 C4:2 | C4:2 D4:2 E4:2 C4:2 |"
         " E4:2 F4:2 G4:4 | E4:2 F4:2 G4:4 | G4:1 A4:1 G4:1 F4:1 E4:2 C4:2 |"
         " G4:1 A4:1 G4:1 F4:1 E4:2 C4:2",
         Backing::Offbeat, "K:2 H:2 S:2 H:2"},
        {"Scarborough Fair", "スカボロー・フェア", 6,
         "D4:4 D4:2 | A4:4 A4:2 | E4:3 F4:1 E4:2 | D4:4 A4:2 | C5:4 D5:2 | C5:2 A4:2 B4:2 |"
         " G4:2 A4:4 | A4:4 R:2 | D5:4 D5:2 | D5:4 C5:2 | A4:2 A4:2 G4:2 | F4:2 E4:2 C4:2 |"
         " D4:4 A4:2 | G4:2 F4:2 E4:2 | D4:6 | D4:4 R:2",
         "Dm Dm C Dm F G Am Dm Dm Dm F C Dm C Dm Dm", "", Backing::Arpeggio, "K:2 H:2 H:2"},
        {"Twinkle, Twinkle, Little Star", "きらきら星", 8,
         "C5:2 C5 G5 G5 | A5 A5 G5:4 | F5:2 F5 E5 E5 | D5 D5 C5:4 |"
         " G5:2 G5 F5 F5 | E5 E5 D5:4 | G5:2 G5 F5 F5 | E5 E5 D5:4 |"
         " C5:2 C5 G5 G5 | A5 A5 G5:4 | F5:2 F5 E5 E5 | D5 D5 C5:4",
         "C F:4 C:4 F:4 C:4 G:4 C:4 C:4 G:4 C:4 G:4 C:4 G:4 C:4 G:4 C F:4 C:4 F:4 C:4 G:4 C:4",
         "", Backing::Arpeggio, "K:2 H:2 S:2 H:2"},
        {"Amazing Grace", "アメイジング・グレイス", 6,
         "G4:4 B4:1 G4:1 | B4:4 A4:2 | G4:4 E4:2 | D4:4 D4:2 | G4:4 B4:1 G4:1 | B4:4 A4:2 |"
         " D5:6 | D5:4 B4:2 | D5:4 B4:1 G4:1 | B4:4 A4:2 | G4:4 E4:2 | D4:4 D4:2 |"
         " G4:4 B4:1 G4:1 | B4:4 A4:2 | G4:6 | G4:4 D4:2",
         "G G C G G Em D D G G C G G D G G", "", Backing::Sustain, "K:2 H:2 H:2"},
        {"Drunken Sailor", "酔いどれ水夫", 8,
         "A4:2 A4:1 A4:1 A4:2 A4:1 A4:1 | A4:2 D4:2 F4:2 A4:2 |"
         " G4:2 G4:1 G4:1 G4:2 G4:1 G4:1 | G4:2 C4:2 E4:2 G4:2 |"
         " A4:2 A4:1 A4:1 A4:2 A4:1 A4:1 | A4:2 B4:2 C5:2 D5:2 | C5:2 A4:2 G4:2 E4:2 | D4:4 D4:4 |"
         " A4:4 A4:4 | A4:2 D4:2 F4:2 A4:2 | G4:4 G4:4 | G4:2 C4:2 E4:2 G4:2 |"
         " A4:4 A4:4 | A4:2 B4:2 C5:2 D5:2 | C5:2 A4:2 G4:2 E4:2 | D4:4 D4:4",
         "Dm Dm C C Dm Dm C Dm  Dm Dm C C Dm Dm C Dm", "", Backing::Offbeat,
         "K:2 H:2 S:2 H:1 K:1"},
        {"Westminster Quarters", "ウェストミンスターの鐘", 6,
         "G#4:2 F#4:2 E4:2 | B3:6 | E4:2 G#4:2 F#4:2 | B3:6 | E4:2 F#4:2 G#4:2 | E4:6 |"
         " G#4:2 E4:2 F#4:2 | B3:6 | B3:2 F#4:2 G#4:2 | E4:6 | E3:6 | E3:6 | E3:6",
         "E B7 E B7 E E E B7 E E E E E", "", Backing::Sustain, ""},
        {"Ode to Joy", "歓喜の歌", 8,
         "E5:2 E5 F5 G5 | G5 F5 E5 D5 | C5 C5 D5 E5 | E5:3 D5:1 D5:4 |"
         " E5:2 E5 F5 G5 | G5 F5 E5 D5 | C5 C5 D5 E5 | D5:3 C5:1 C5:4 |"
         " D5:2 D5 E5 C5 | D5:2 E5:1 F5:1 E5:2 C5:2 | D5:2 E5:1 F5:1 E5:2 D5:2 | C5:2 D5:2 G4:4 |"
         " E5:2 E5 F5 G5 | G5 F5 E5 D5 | C5 C5 D5 E5 | D5:3 C5:1 C5:4",
         "C C:4 G:4 C G  C C:4 G:4 C G:4 C:4  G:4 C:4 G:4 C:4 G:4 C:4 C:4 G:4"
         "  C C:4 G:4 C G:4 C:4",
         "", Backing::Arpeggio, "K:2 H:2 S:2 H:2"},
        {"Auld Lang Syne", "蛍の光", 8,
         "F4:3 F4:1 F4:2 A4:2 | G4:3 F4:1 G4:2 A4:2 | F4:3 F4:1 A4:2 C5:2 | D5:6 D5:2 |"
         " C5:3 A4:1 A4:2 F4:2 | G4:3 F4:1 G4:2 A4:2 | F4:3 D4:1 D4:2 C4:2 | F4:6 D5:2 |"
         " C5:3 A4:1 A4:2 F4:2 | G4:3 F4:1 G4:2 D5:2 | C5:3 A4:1 A4:2 C5:2 | D5:6 F5:2 |"
         " C5:3 A4:1 A4:2 F4:2 | G4:3 F4:1 G4:2 A4:2 | F4:3 D4:1 D4:2 C4:2 | F4:6 C4:2",
         "F C F Bb F C Bb:4 C:4 F  F C F Bb F C Bb:4 C:4 F", "", Backing::Offbeat,
         "K:2 H:2 S:2 H:2"},
        {"When the Saints Go Marching In", "聖者の行進", 8,
         "R:2 C4:2 E4:2 F4:2 | G4:8 | R:2 C4:2 E4:2 F4:2 | G4:8 | R:2 C4:2 E4:2 F4:2 |"
         " G4:4 E4:4 | C4:4 E4:4 | D4:8 | R:2 E4:2 E4:2 D4:2 | C4:6 C4:2 | E4:4 G4:4 |"
         " G4:2 F4:6 | R:2 E4:2 F4:2 G4:2 | E4:4 C4:4 | D4:4 D4:4 | C4:8",
         "C C C C C C C G C C F F C C G C", "", Backing::Offbeat, "K:2 H:1 H:1 S:2 H:2"},
    }};
    return all;
}

}  // namespace

Voice parse(std::string_view text, int transpose) {
    Voice out;
    int last = 2;
    for (std::string_view tok : tokens(text)) {
        if (tok == "|") continue;
        std::string_view name = tok;
        if (auto colon = tok.find(':'); colon != std::string_view::npos) {
            name = tok.substr(0, colon);
            last = parseInt(tok.substr(colon + 1), tok);
        }
        // Catches an explicit ":0"; an event without duration would add nothing to the voice's
        // length.
        if (last <= 0) bad("empty length", tok);
        int note;
        // Rests and hits are matched before pitches and skip transpose, since their numbers are
        // codes and not pitches.
        if (name == "R") note = 0;
        else if (name == "K") note = Kick;
        else if (name == "S") note = Snare;
        else if (name == "H") note = Hat;
        else {
            auto [pc, used] = parsePitchClass(name, tok);
            // Exactly one digit must follow the pitch and its accidental, so "C", "C10" and "C-1"
            // are all rejected.
            if (used + 1 != name.size() || !std::isdigit(static_cast<unsigned char>(name[used])))
                bad("bad octave", tok);
            // Octave 4 starts at MIDI 60. F#4 gives 12 * 5 + 6 = 66, and Bb3 gives 12 * 4 + 10 =
            // 58.
            note = 12 * (name[used] - '0' + 1) + pc + transpose;
        }
        out.push_back({note, last});
    }
    return out;
}

int totalTicks(const Voice& voice) {
    int t = 0;
    for (const Event& e : voice) t += e.ticks;
    return t;
}

const Tune& tune(TuneId id) {
    // at() throws std::out_of_range for a value outside the table.
    return tunes().at(static_cast<std::size_t>(id));
}

// The shift reaches the melody and a written second voice, but not the bass or chord-derived
// notes. Shifts by whole octaves therefore keep the parts in the same key.
Parts arrange(const Tune& t, int transpose, int bassLow, int backingLow) {
    // Runs before the total is compared, so that a wrong note count is reported with its bar
    // number.
    requireWholeBars(t.melody, t.barTicks, t.title);
    std::vector<Chord> chords = parseChords(t.chords, t.barTicks);
    Parts p;
    // Must be complete before the first requireLength. Jingle Bells has chords of 8, 8, 4, 4 and 8
    // ticks, 32 in all.
    for (const Chord& c : chords) p.ticks += c.ticks;
    p.melody = parse(t.melody, transpose);
    requireLength(p.melody, p.ticks, t.title, "melody");
    if (!t.counter.empty()) {
        requireWholeBars(t.counter, t.barTicks, t.title);
        p.second = parse(t.counter, transpose);
    } else {
        p.second = backingLine(chords, t.backing, backingLow);
    }
    requireLength(p.second, p.ticks, t.title, "second voice");
    p.bass = bassLine(chords, bassLow);
    if (!t.drumBar.empty()) {
        Voice bar = parse(t.drumBar);
        // Both conditions are needed for the copies below to end exactly with the tune: 32 ticks
        // with an 8-tick bar gives 4 copies.
        if (totalTicks(bar) != t.barTicks || p.ticks % t.barTicks != 0)
            throw std::logic_error(t.title + ": percussion does not fill whole bars");
        for (int i = 0; i < p.ticks / t.barTicks; ++i) p.drums.insert(p.drums.end(), bar.begin(), bar.end());
    } else {
        // One rest as long as the tune keeps this voice equal in length to the others, so it is
        // not empty when a tune has no percussion.
        p.drums = {{0, p.ticks}};
    }
    return p;
}

}  // namespace demogen::score
