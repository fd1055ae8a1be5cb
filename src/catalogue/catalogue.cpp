#include "catalogue/catalogue.h"

#include "common/userfolders.h"
#include "gamefiles/numbers.h"
#include "gamefiles/regularfile.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <optional>
#include <system_error>
#include <unordered_map>
#include <unordered_set>

namespace tolvar {

namespace {

const char kYes[] = "Yes";

bool isRegularFile(const std::string& path) {
    std::error_code ec;
    return std::filesystem::is_regular_file(path, ec);
}

// Names of the regular files (symbolic links followed) directly inside dir, or nothing
// when the folder cannot be listed; the caller then tests file by file.
std::optional<std::unordered_set<std::string>> regularFileNames(const std::string& dir) {
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::directory_iterator it(dir, ec);
    if (ec) return std::nullopt;
    std::unordered_set<std::string> names;
    for (fs::directory_iterator end; it != end; it.increment(ec)) {
        std::error_code typeError;
        if (it->is_regular_file(typeError)) names.insert(it->path().filename().string());
    }
    if (ec) return std::nullopt;
    return names;
}

// A name holding '/' (or a NUL, which ends a path) reaches outside the listed folder,
// so only a file test gives the right answer for it.
bool leavesFolder(const std::string& name) {
    return name.find('/') != std::string::npos || name.find('\0') != std::string::npos;
}

// One folder's file-name set, read on first use, answering exactly as a file test would.
class FolderIndex {
public:
    explicit FolderIndex(std::string prefix) : prefix_(std::move(prefix)) {}

    bool has(const std::string& fileName) {
        if (!loaded_) {
            // Listing "dir/" is the folder that the file tests "dir/" + name resolve in.
            names_ = regularFileNames(prefix_.empty() ? std::string(".") : prefix_);
            loaded_ = true;
        }
        if (!names_ || leavesFolder(fileName)) return isRegularFile(prefix_ + fileName);
        return names_->count(fileName) != 0;
    }

private:
    std::string prefix_;
    bool loaded_ = false;
    std::optional<std::unordered_set<std::string>> names_;
};

template <typename Exists>
void scanWith(Catalogue& catalogue, std::size_t dirCount, Exists&& exists, const GeneratedLibrary& library) {
    catalogue.AvailableCount = 0;
    for (GameEntry& game : catalogue.Games) {
        game.Available = 0;
        const std::string list = game.RomName + ".lst";
        game.ListMark = exists.list(list) || (!library.Dir.empty() && exists.generatedList(list)) ? kYes : "";
        for (std::size_t d = 0; d < dirCount; ++d) {
            // The parent is tried first, also when ParentName is empty (then ".zip").
            if (exists.rom(d, game.ParentName + ".zip") || exists.rom(d, game.RomName + ".zip")) {
                game.Available = 1;
                break;
            }
        }
        if (!game.Available) {
            const char* source = library.Sources.Find(game.RomName);
            if (source && SourceExists(source)) game.Available = 1;
        }
        catalogue.AvailableCount += game.Available;
    }
}

}  // namespace

EngineInfo::~EngineInfo() = default;

Catalogue BuildCatalogue(EngineInfo& engine, bool englishMode, const std::string& appDir,
                         const std::string& libraryDir) {
    Catalogue catalogue;
    using GameText = EngineInfo::GameText;
    using BoardText = EngineInfo::BoardText;
    const std::int32_t count = engine.gameCount();
    catalogue.Games.resize(count > 0 ? static_cast<std::size_t>(count) : 0);
    for (std::int32_t game = 0; game < count; ++game) {
        GameEntry& r = catalogue.Games[static_cast<std::size_t>(game)];
        // The engine's order of calls is kept: a text is only valid until the next call.
        const std::int32_t board = engine.board(game);
        r.RomName = engine.gameText(GameText::RomName, game);
        r.ParentName = engine.gameText(GameText::Parent, game);
        r.Description = engine.gameText(GameText::Title, game);
        r.Year.clear();
        r.Maker = engine.gameText(GameText::Maker, game);
        r.System = engine.boardText(BoardText::Name, board);
        r.Hardware = engine.boardText(BoardText::Hardware, board);
        r.ListMark.clear();
        r.Available = 0;
    }
    // A list that cannot be read leaves the engine's texts; the catalogue is still whole.
    auto apply = [&](const std::string& path) {
        if (const Result read = LoadGameInfoList(catalogue.Games, path, englishMode); !read.ok())
            std::fprintf(stderr, "tolvar: %s\n", read.message().c_str());
    };
    // Later rows win: the user's own rows come last.
    if (!libraryDir.empty()) apply(libraryDir + "tm1.lst");
    const std::vector<std::string> folders = ReadFolders(appDir);
    for (auto it = folders.rbegin(); it != folders.rend(); ++it) apply(*it + "tm1.lst");
    return catalogue;
}

Result LoadGameInfoList(std::vector<GameEntry>& games, const std::string& path, bool englishMode) {
    // Read whole before applying: a file that fails part way counts as missing.
    const OwnFile file = ReadOwnFile(path, kMaxGameInfoListFile);
    if (file.outcome == OwnFile::Outcome::Missing) return {};
    if (file.outcome == OwnFile::Outcome::Refused)
        return Failure{"Cannot read the game information list \"" + path + "\": " + file.why};
    Load_jlst_text(games, file.bytes, englishMode);
    return {};
}

JlstRow SplitJlstLine(std::string_view line, bool englishMode) {
    const std::size_t tab1 = line.find('\t');
    JlstRow row;
    row.Key = tab1 == std::string_view::npos ? std::string_view() : line.substr(0, tab1);
    std::string_view rest = tab1 == std::string_view::npos ? line : line.substr(tab1 + 1);
    const std::size_t tab2 = rest.find('\t');
    if (!englishMode && tab2 != std::string_view::npos) row.Title = trimBlanks(rest.substr(0, tab2));
    if (tab2 != std::string_view::npos) rest.remove_prefix(tab2 + 1);
    row.Year = trimBlanks(rest);
    return row;
}

void Load_jlst_text(std::vector<GameEntry>& games, std::string_view text, bool englishMode) {
    // First entry per name, since a line applies to the lowest matching index only.
    std::unordered_map<std::string_view, std::size_t> firstIndex;
    for (std::size_t i = 0; i < games.size(); ++i) firstIndex.emplace(games[i].RomName, i);

    while (!text.empty()) {
        const std::size_t lf = text.find('\n');
        std::string_view line = text.substr(0, lf);
        text.remove_prefix(lf == std::string_view::npos ? text.size() : lf + 1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);

        // The title is read in both interfaces: the English one keeps it for the search.
        const JlstRow row = SplitJlstLine(line, false);
        const auto match = firstIndex.find(row.Key);
        if (match == firstIndex.end()) continue;
        GameEntry& game = games[match->second];
        if (!row.Title.empty()) {
            if (englishMode) {
                game.OtherTitle = std::string(row.Title);
            } else {
                // Of several lists the engine's title is kept from the first that replaced it.
                if (game.OtherTitle.empty()) game.OtherTitle = std::move(game.Description);
                game.Description = std::string(row.Title);
            }
        }
        game.Year = std::string(row.Year);
    }
}

void ScanAvailability(Catalogue& catalogue, const std::string& appDir, const std::string& listDir,
                      const std::vector<std::string>& romPaths, const GeneratedLibrary& library) {
    struct Indexed {
        std::vector<FolderIndex> listFolders;
        FolderIndex generatedListFolder;
        std::vector<FolderIndex*> romFolders;
        bool list(const std::string& name) {
            for (FolderIndex& f : listFolders)
                if (f.has(name)) return true;
            return false;
        }
        bool generatedList(const std::string& name) { return generatedListFolder.has(name); }
        bool rom(std::size_t d, const std::string& name) { return romFolders[d]->has(name); }
    };
    // A directory named twice in romPaths is still read once.
    std::map<std::string, FolderIndex> byDir;
    Indexed exists{{}, FolderIndex(library.Dir + listDir), {}};
    for (const std::string& folder : ReadFolders(appDir)) exists.listFolders.emplace_back(folder + listDir);
    for (const std::string& d : romPaths)
        exists.romFolders.push_back(&byDir.try_emplace(d, d + "/").first->second);
    scanWith(catalogue, romPaths.size(), exists, library);
}

void ScanAvailabilityPerFile(Catalogue& catalogue, const std::string& appDir, const std::string& listDir,
                             const std::vector<std::string>& romPaths, const GeneratedLibrary& library) {
    struct PerFile {
        const std::vector<std::string> listPrefixes;
        const std::string generatedPrefix;
        const std::vector<std::string>& dirs;
        bool list(const std::string& name) {
            for (const std::string& prefix : listPrefixes)
                if (isRegularFile(prefix + name)) return true;
            return false;
        }
        bool generatedList(const std::string& name) { return isRegularFile(generatedPrefix + name); }
        bool rom(std::size_t d, const std::string& name) { return isRegularFile(dirs[d] + "/" + name); }
    };
    std::vector<std::string> listPrefixes;
    for (const std::string& folder : ReadFolders(appDir)) listPrefixes.push_back(folder + listDir);
    scanWith(catalogue, romPaths.size(), PerFile{std::move(listPrefixes), library.Dir + listDir, romPaths}, library);
}

std::string TrackListPath(const std::string& appDir, const std::string& listDir, const std::string& libraryDir,
                          const std::string& romName) {
    // The user's own list first, then the shipped one, then the generated one.
    std::string own;
    for (const std::string& folder : ReadFolders(appDir)) {
        std::string path = folder + listDir + romName + ".lst";
        if (isRegularFile(path)) return path;
        if (own.empty()) own = std::move(path);
    }
    if (libraryDir.empty()) return own;
    const std::string generated = libraryDir + listDir + romName + ".lst";
    return isRegularFile(generated) ? generated : own;
}

bool SourceExists(const char* path) {
    struct stat st {};
    return ::stat(path, &st) == 0 && (S_ISREG(st.st_mode) || S_ISDIR(st.st_mode));
}

// ---------------------------------------------------------------- SourceMap

struct SourceMapData {
    struct Entry {
        std::uint32_t at;  // the name's offset in bytes; its place follows after a NUL
        std::uint32_t nameLength;
    };
    std::string bytes;  // name NUL place NUL, for every set
    std::vector<Entry> entries;

    std::string_view name(const Entry& e) const { return std::string_view(bytes.data() + e.at, e.nameLength); }
};

SourceMap::SourceMap(std::initializer_list<std::pair<std::string_view, std::string_view>> places) {
    Builder b;
    for (const auto& [name, place] : places) b.Add(name, place);
    *this = b.Finish();
}

void SourceMap::Builder::Add(std::string_view name, std::string_view place) {
    if (!data_) data_ = std::make_shared<SourceMapData>();
    data_->entries.push_back({static_cast<std::uint32_t>(data_->bytes.size()), static_cast<std::uint32_t>(name.size())});
    data_->bytes.append(name);
    data_->bytes.push_back('\0');
    data_->bytes.append(place);
    data_->bytes.push_back('\0');
}

SourceMap SourceMap::Builder::Finish() {
    SourceMap map;
    if (!data_) return map;
    SourceMapData& d = *data_;
    // Stable, so that of two lines of one name the first stays in front and is kept.
    std::stable_sort(d.entries.begin(), d.entries.end(),
                     [&](const SourceMapData::Entry& a, const SourceMapData::Entry& b) { return d.name(a) < d.name(b); });
    d.entries.erase(std::unique(d.entries.begin(), d.entries.end(),
                                [&](const SourceMapData::Entry& a, const SourceMapData::Entry& b) {
                                    return d.name(a) == d.name(b);
                                }),
                    d.entries.end());
    d.entries.shrink_to_fit();
    d.bytes.shrink_to_fit();
    map.data_ = std::move(data_);
    return map;
}

const char* SourceMap::Find(std::string_view name) const {
    if (!data_) return nullptr;
    const SourceMapData& d = *data_;
    auto it = std::lower_bound(d.entries.begin(), d.entries.end(), name,
                               [&](const SourceMapData::Entry& e, std::string_view n) { return d.name(e) < n; });
    if (it == d.entries.end() || d.name(*it) != name) return nullptr;
    return d.bytes.data() + it->at + it->nameLength + 1;
}

std::size_t SourceMap::Size() const { return data_ ? data_->entries.size() : 0; }

}  // namespace tolvar
