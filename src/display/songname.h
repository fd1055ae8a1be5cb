// The song line: the current track's number, title and play length, built from the
// loaded track list. What to show and the track length it implies come back as a value;
// the caller shows it and stores the lengths.
// Thread contract: pure function, any thread (the caller owns the track list it passes).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tracklist/tracklist.h"

namespace tolvar {

struct SongNameInput {
    const std::vector<TrackRow>* Tracks = nullptr;  // nullptr reads as an empty list
    bool HasTrackList = false;
    std::int32_t TrackIndex = -1;
    std::int32_t Song = -1;
    bool EnglishMode = true;
    bool HexNumbers = false;
    // The present TrackLenCs: it stays when the track has no play length.
    std::int32_t TrackLenCs = 0;
};

enum class SongLineAction {
    Keep,   // the line keeps its present text (no track list)
    Blank,  // the line shows " " and nothing scrolls; the time label is emptied too
    Show,   // the line shows Line (scrolling it when it is too wide)
};

struct SongNameResult {
    SongLineAction Action = SongLineAction::Keep;
    std::string Line;  // UTF-8; only for Show
    std::int32_t TrackLenMin = -1;
    std::int32_t TrackLenSec = -1;
    std::int32_t TrackLenCs = 0;
    bool operator==(const SongNameResult&) const = default;
};

// The music-note mark that leads a Japanese song line (U+266A).
inline constexpr const char* kNoteMark = "\u266A";

// The entry is Tracks[TrackIndex] when it carries Song, else the first entry that does.
// When no entry carries Song (the callers avoid this) the line is blanked rather than
// showing another song's title.
SongNameResult BuildSongName(const SongNameInput& in);

}  // namespace tolvar
