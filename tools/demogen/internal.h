// Pieces of the generator shared between its source files.
#pragma once

#include "demogen.h"
#include "score.h"

#include <string>
#include <vector>

namespace demogen {

// One NSF song of the demo set: which tune, how it is voiced, whether it loops.
struct NsfSong {
    score::TuneId tune;
    int transpose;
    int framesPerTick;  // 60 frames a second
    std::uint8_t lead, second, bass;  // $4000/$4004/$4008 values: duty and envelope
    int bassLow, backingLow;
    bool loops;
};
const std::vector<NsfSong>& nsfSongs();

// Play time of an NSF song in seconds (one pass of a looping song).
double nsfSongSeconds(const NsfSong& song);

// A YM2612 FM instrument. Operators in slot order 1..4.
struct FmOperator {
    int dt, mul, tl, ks, ar, dr, sr, sl, rr;
};
struct FmPatch {
    int algorithm, feedback;
    FmOperator op[4];
};

enum class Chip { Psg, Fm };

// One VGM song: a tune voiced for the SN76489 alone or the YM2612 (+ SN76489 noise drums).
struct VgmSong {
    std::string file;
    std::string game, gameJp;  // for the GD3 tag
    score::TuneId tune;
    std::string arrangement;  // shown after the tune's title; may be empty
    Chip chip;
    int transpose;
    int framesPerTick;  // 60 frames a second
    bool loops;
    int bassLow, backingLow;
    FmPatch lead, second, bass;  // FM only
};

Bytes makeSongVgm(const VgmSong& song);

// Play time of one pass in seconds.
double vgmSongSeconds(const VgmSong& song);

const std::vector<VgmSong>& psgSongs();
const std::vector<VgmSong>& fmSongs();
const VgmSong& fm2Song();

}  // namespace demogen
