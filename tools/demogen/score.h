// Tunes of the demo library in a small note notation, and the voices (melody, second
// voice, bass, percussion) derived from them. Shared by the NSF and VGM writers.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace demogen::score {

// Note values: positive = MIDI note number, 0 = rest, negative = percussion hit.
enum Drum : int { Kick = -1, Snare = -2, Hat = -3 };

struct Event {
    int note;
    int ticks;
};
using Voice = std::vector<Event>;

// Parses space-separated tokens: a pitch ("C5", "F#4", "Bb3"), "R" (rest) or a hit
// ("K", "S", "H"), each with an optional ":TICKS". A token without a length repeats the
// previous one (2 at the start). "|" marks bars for the reader and is skipped.
// Pitches are shifted by `transpose` semitones. Throws std::logic_error on a bad token.
Voice parse(std::string_view text, int transpose = 0);

int totalTicks(const Voice& voice);

enum class Backing {
    Arpeggio,  // chord tones in eighths
    Offbeat,   // a chord-tone stab on every off-beat
    Sustain,   // the chord's third held for the whole chord
};

struct Tune {
    std::string title;
    std::string titleJp;  // UTF-8
    int barTicks;         // one tick is an eighth note
    std::string melody;
    std::string chords;   // "Am C:4 G:4 ...": one bar per chord unless a length is given
    std::string counter;  // an explicit second voice; empty: derived from the chords
    Backing backing;
    std::string drumBar;  // one bar of percussion, repeated; empty: none
};

enum class TuneId {
    Greensleeves,
    YankeeDoodle,
    JingleBells,
    Sakura,
    FrereJacques,
    Scarborough,
    Twinkle,
    AmazingGrace,
    DrunkenSailor,
    Westminster,
    OdeToJoy,
    AuldLangSyne,
    Saints,
};

const Tune& tune(TuneId id);

struct Parts {
    Voice melody, second, bass, drums;
    int ticks = 0;
};

// All voices of a tune. The melody is shifted by `transpose`; bass notes are placed at or
// above `bassLow`, the derived second voice at or above `backingLow` (MIDI numbers).
// Throws std::logic_error when the voices differ in length: a transcription fault.
Parts arrange(const Tune& tune, int transpose, int bassLow, int backingLow);

}  // namespace demogen::score
