// Thread contract: as stated in songname.h.
#include "display/songname.h"

#include <cstdio>

#include "common/text.h"

namespace tolvar {

namespace {

const TrackRow* FindEntry(const std::vector<TrackRow>& tracks, int trackIndex, int song) {
    if (song < 0) return nullptr;  // -1 marks headers; it never names a track
    if (trackIndex >= 0 && trackIndex < static_cast<int>(tracks.size()) &&
        tracks[trackIndex].SongNo == song)
        return &tracks[trackIndex];
    for (const TrackRow& e : tracks)
        if (e.SongNo == song) return &e;
    return nullptr;
}

std::string TimePart(const TrackRow& e) {
    char buf[64];
    if (e.LenCs == 0) {
        std::snprintf(buf, sizeof buf, "<%.2d:%.2d>", e.LenMin, e.LenSec);
    } else if (e.LenCs % 10 != 0) {
        std::snprintf(buf, sizeof buf, "<%.2d:%.2d.%.2d>", e.LenMin, e.LenSec, e.LenCs);
    } else {
        // Whole tenths show one digit: 50 hundredths read ".5".
        const std::string cs = std::to_string(e.LenCs);
        std::snprintf(buf, sizeof buf, "<%.2d:%.2d.%c>", e.LenMin, e.LenSec, cs[0]);
    }
    return buf;
}

}  // namespace

SongNameResult BuildSongName(const SongNameInput& in) {
    SongNameResult r;
    r.TrackLenCs = in.TrackLenCs;
    if (!in.HasTrackList) return r;

    static const std::vector<TrackRow> kNone;
    const std::vector<TrackRow>& tracks = in.Tracks ? *in.Tracks : kNone;
    const TrackRow* e = in.TrackIndex == -1 ? nullptr : FindEntry(tracks, in.TrackIndex, in.Song);
    if (!e) {
        r.Action = SongLineAction::Blank;
        return r;
    }

    const bool japanese = !in.EnglishMode;
    const std::string title = displayUtf8(e->Title, japanese);
    std::string line;
    if (japanese) {
        line = kNoteMark;
        line += title;
    } else if (in.HexNumbers) {
        char num[32];
        std::snprintf(num, sizeof num, "0x%.2X", static_cast<unsigned>(e->SongNo));
        line = num;
        line += "  ";
        line += title;
    } else {
        line = "#";
        line += displayUtf8(e->SongNoText, japanese);
        line += "  ";
        line += title;
    }
    line += "  ";
    if (e->LenMin >= 0 && e->LenSec >= 0) {
        line += TimePart(*e);
        r.TrackLenMin = e->LenMin;
        r.TrackLenSec = e->LenSec;
        r.TrackLenCs = e->LenCs;
    }
    r.Action = SongLineAction::Show;
    r.Line = std::move(line);
    return r;
}

}  // namespace tolvar
