// Game catalogue: one GameEntry per engine game number, built from the engine's
// information calls, completed from tm1.lst, and marked by the availability scan.
// Texts stay byte strings; nothing is converted. Paths use "/", and appDir/listDir end in "/".
// Thread contract: main thread only; no locks. The engine is reached only through EngineInfo.
#pragma once

#include "common/failure.h"

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tolvar {

struct GameEntry {
    std::string RomName;
    std::string ParentName;
    std::string Year;
    std::string Description;
    // The title in the other language, for the search: tm1.lst's Japanese title in the
    // English interface, the engine's own title where tm1.lst replaced it in the Japanese one.
    std::string OtherTitle;
    std::string Maker;
    std::string System;
    std::string Hardware;
    std::string ListMark;   // "Yes" when the track list file exists
    std::int32_t Available = 0;  // 1 when the ROM set archive was found; also the icon index
};

struct Catalogue {
    std::vector<GameEntry> Games;  // index = engine game number
    int AvailableCount = 0;
    int GameCount() const { return static_cast<int>(Games.size()); }
};

// What the catalogue asks the engine, in its own terms: the binding answers from the
// engine's information calls (the codes live with the engine), tests from a table of games.
struct EngineInfo {
    enum class GameText { RomName, Parent, Title, Maker };
    enum class BoardText { Name, Hardware };

    virtual ~EngineInfo();
    virtual std::int32_t gameCount() = 0;
    virtual std::int32_t board(std::int32_t game) = 0;
    virtual std::string gameText(GameText what, std::int32_t game) = 0;
    virtual std::string boardText(BoardText what, std::int32_t board) = 0;
};

// Where each imported set lies (set name -> archive, folder or file), as sources.txt says:
// every name and place in one block of bytes, sorted by name, so a collection of 100,000
// sets costs its text and 8 bytes a set. Built once, never changed; copies share it (the
// engine's file questions read a copy on their own thread).
struct SourceMapData;

class SourceMap {
public:
    SourceMap() = default;
    SourceMap(std::initializer_list<std::pair<std::string_view, std::string_view>> places);

    // Collects places in any order; the first place of a name wins, as in the file.
    class Builder {
    public:
        void Add(std::string_view name, std::string_view place);
        SourceMap Finish();

    private:
        std::shared_ptr<SourceMapData> data_;
    };

    // The place of a set, ending in a NUL; nullptr when the import recorded none.
    const char* Find(std::string_view name) const;
    std::size_t Size() const;
    bool Empty() const { return Size() == 0; }

private:
    std::shared_ptr<const SourceMapData> data_;
};

// What the music import generated (see src/library): its folder, with a trailing "/", and
// where each imported set lies. Empty: no import.
struct GeneratedLibrary {
    std::string Dir;
    SourceMap Sources;
};

// Reads every game's texts in the engine's call order, then applies the generated
// library's tm1.lst (when libraryDir is not empty) and after it the tm1.lst of each of
// ReadFolders(appDir) from the last to the first, so a hand-written row wins over a
// generated one and the user's own row over a shipped one. A list that cannot be read is reported on
// stderr and counts as missing.
Catalogue BuildCatalogue(EngineInfo& engine, bool englishMode, const std::string& appDir,
                         const std::string& libraryDir = {});

// A row is a set name, a title and a year, some 80 bytes: 64 MiB holds far more sets than
// any collection, and is the bound the import keeps for the files it writes.
inline constexpr std::size_t kMaxGameInfoListFile = 64u * 1024 * 1024;

// Applies a game information list (ROM set name TAB Japanese title TAB year per line).
// A file that is missing, cannot be read, is no regular file or is larger than 64 MiB
// changes nothing; all but a missing one fail with the path and the reason.
Result LoadGameInfoList(std::vector<GameEntry>& games, const std::string& path, bool englishMode);
void Load_jlst_text(std::vector<GameEntry>& games, std::string_view text, bool englishMode);

// One line of tm1.lst taken apart: the key (text before the first TAB), the title (only in
// the Japanese interface, trimmed) and the year (trimmed). Views into `line`.
struct JlstRow {
    std::string_view Key, Title, Year;
};
JlstRow SplitJlstLine(std::string_view line, bool englishMode);

// Recomputes ListMark, Available and AvailableCount. Each ROM directory (and the list
// folder of each of ReadFolders(appDir)) is read once into a set of regular-file names. Relative romPaths are relative
// to the current directory. With a generated library, a list in its list folder also gives
// the mark, and a set no ROM directory holds as "<name>.zip" is available when the
// archive, folder or file the import found it in is still there.
void ScanAvailability(Catalogue& catalogue, const std::string& appDir, const std::string& listDir,
                      const std::vector<std::string>& romPaths, const GeneratedLibrary& library = {});

// The same result by one file test per name; kept as the plain reference for the above.
void ScanAvailabilityPerFile(Catalogue& catalogue, const std::string& appDir,
                             const std::string& listDir, const std::vector<std::string>& romPaths,
                             const GeneratedLibrary& library = {});

// The track list file of a set: the first hand-written one (folder + listDir + name +
// ".lst" for each of ReadFolders(appDir), the user's first) that exists, else the
// generated library's, else the first hand-written path (which a loader then finds missing).
std::string TrackListPath(const std::string& appDir, const std::string& listDir, const std::string& libraryDir,
                          const std::string& romName);

// A set's place as the import recorded it still holds it (a regular file or a folder).
bool SourceExists(const char* path);

}  // namespace tolvar
