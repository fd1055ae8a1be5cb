#include "catalogue/catalogue.h"

#include "common/userfolders.h"
#include "gamefiles/numbers.h"
#include "gamefiles/regularfile.h"

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <ostream>
#include <cstdio>
#include <filesystem>
#include <map>
#include <optional>
#include <system_error>
#include <unordered_map>

namespace tolvar {

namespace {

const char kYes[] = "Yes";

bool isRegularFile(const std::string& path) {
    std::error_code ec;
    return std::filesystem::is_regular_file(path, ec);
}

// The names of the regular files (symbolic links followed) directly inside a folder: one
// block of names ending in NULs and their offsets sorted by name, some 20 bytes a name
// where a set of strings would take 80 (a generated list folder holds one per set).
class FileNames {
public:
    void Add(std::string_view name) {
        at_.push_back(static_cast<std::uint32_t>(bytes_.size()));
        bytes_.append(name);
        bytes_.push_back('\0');
    }
    void Finish() {
        std::sort(at_.begin(), at_.end(), [&](std::uint32_t a, std::uint32_t b) { return Name(a) < Name(b); });
    }
    bool Has(std::string_view name) const {
        auto it = std::lower_bound(at_.begin(), at_.end(), name,
                                   [&](std::uint32_t a, std::string_view n) { return Name(a) < n; });
        return it != at_.end() && Name(*it) == name;
    }

private:
    std::string_view Name(std::uint32_t at) const { return std::string_view(bytes_.data() + at); }
    std::string bytes_;
    std::vector<std::uint32_t> at_;
};

// The names of dir's regular files, or nothing when the folder cannot be listed; the
// caller then tests file by file.
std::optional<FileNames> regularFileNames(const std::string& dir) {
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::directory_iterator it(dir, ec);
    if (ec) return std::nullopt;
    FileNames names;
    for (fs::directory_iterator end; it != end; it.increment(ec)) {
        std::error_code typeError;
        if (it->is_regular_file(typeError)) names.Add(it->path().filename().native());
    }
    if (ec) return std::nullopt;
    names.Finish();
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
        return names_->Has(fileName);
    }

private:
    std::string prefix_;
    bool loaded_ = false;
    std::optional<FileNames> names_;
};

template <typename Exists>
void scanWith(Catalogue& catalogue, std::size_t dirCount, Exists&& exists, const GeneratedLibrary& library) {
    catalogue.AvailableCount = 0;
    const CatalogueText yes(kYes);
    for (GameEntry& game : catalogue.Games) {
        game.Available = 0;
        const std::string list = game.RomName + ".lst";
        game.ListMark = exists.list(list) || (!library.Dir.empty() && exists.generatedList(list)) ? yes : CatalogueText();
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

// ---------------------------------------------------------------- CatalogueText

namespace {

// Texts in chunks of 1 MiB that never move or go, each text as its length (4 bytes), its
// bytes and a NUL; a text's number is its chunk << 20 | its place there. A text longer than
// a chunk has a chunk of its own. An open-addressed index of the numbers finds a text
// already held.
class TextPool {
public:
    static constexpr unsigned kChunkBits = 20;
    static constexpr std::size_t kChunkSize = std::size_t{1} << kChunkBits;
    static constexpr std::size_t kMaxChunks = std::size_t{1} << (32 - kChunkBits);

    std::uint32_t Intern(std::string_view text) {
        if (text.empty()) return 0;
        const std::size_t hash = std::hash<std::string_view>{}(text);
        std::lock_guard<std::mutex> hold(mutex_);
        if (index_.empty()) index_.assign(1024, 0);
        std::size_t mask = index_.size() - 1, slot = hash & mask;
        for (; index_[slot] != 0; slot = (slot + 1) & mask)
            if (View(index_[slot]) == text) return index_[slot];
        const std::uint32_t at = Store(text);
        if (at == 0) return 0;
        index_[slot] = at;
        if (++entries_ * 4 > index_.size() * 3) Grow();  // at most three quarters full
        return at;
    }

    const char* Text(std::uint32_t at) const {
        return chunks_[at >> kChunkBits].load(std::memory_order_acquire) + (at & (kChunkSize - 1));
    }
    std::string_view View(std::uint32_t at) const {
        const char* text = Text(at);
        std::uint32_t length;
        std::memcpy(&length, text - 4, 4);
        return std::string_view(text, length);
    }
    std::size_t Bytes() {
        std::lock_guard<std::mutex> hold(mutex_);
        return allocated_ + index_.size() * sizeof(std::uint32_t);
    }

private:
    std::uint32_t Store(std::string_view text) {
        const std::size_t need = 4 + text.size() + 1;
        if (count_ == 0 || used_ + need > chunkLength_) {
            // A full chunk keeps its unused end: texts are small, and nothing ever moves.
            if (count_ == kMaxChunks) return 0;
            chunkLength_ = std::max(need + 4, kChunkSize);
            char* chunk = new char[chunkLength_];
            allocated_ += chunkLength_;
            chunks_[count_].store(chunk, std::memory_order_release);
            ++count_;
            used_ = 4;  // a text's place is never 0, the empty text's number
        }
        char* chunk = chunks_[count_ - 1].load(std::memory_order_relaxed);
        const auto length = static_cast<std::uint32_t>(text.size());
        std::memcpy(chunk + used_, &length, 4);
        std::memcpy(chunk + used_ + 4, text.data(), text.size());
        chunk[used_ + 4 + text.size()] = '\0';
        const auto at = static_cast<std::uint32_t>(((count_ - 1) << kChunkBits) | (used_ + 4));
        used_ += need;
        // A text of its own chunk starts at 8, within the bits of a place; the next one
        // starts a new chunk.
        if (chunkLength_ > kChunkSize) used_ = chunkLength_;
        return at;
    }

    void Grow() {
        std::vector<std::uint32_t> bigger(index_.size() * 2, 0);
        const std::size_t mask = bigger.size() - 1;
        for (const std::uint32_t at : index_) {
            if (at == 0) continue;
            std::size_t slot = std::hash<std::string_view>{}(View(at)) & mask;
            while (bigger[slot] != 0) slot = (slot + 1) & mask;
            bigger[slot] = at;
        }
        index_.swap(bigger);
    }

    std::mutex mutex_;
    std::atomic<char*> chunks_[kMaxChunks] = {};
    std::size_t count_ = 0, used_ = 0, chunkLength_ = 0, allocated_ = 0;
    std::vector<std::uint32_t> index_;
    std::size_t entries_ = 0;
};

// Never destroyed: a text may be read until the program's very end.
TextPool& Pool() {
    static TextPool* pool = new TextPool;
    return *pool;
}

}  // namespace

std::uint32_t CatalogueText::Intern(std::string_view text) { return Pool().Intern(text); }

std::string_view CatalogueText::view() const { return at_ == 0 ? std::string_view() : Pool().View(at_); }

const char* CatalogueText::c_str() const { return at_ == 0 ? "" : Pool().Text(at_); }

std::ostream& operator<<(std::ostream& out, const CatalogueText& t) { return out << t.view(); }

std::size_t CatalogueText::PoolBytes() { return Pool().Bytes(); }

// ---------------------------------------------------------------- SourceMap

struct SourceMapData {
    struct Entry {
        CatalogueText name;  // the catalogue holds the same names: held once for both
        std::uint32_t at;    // the place's offset in bytes
    };
    std::string bytes;  // place NUL, for every set
    std::vector<Entry> entries;
};

SourceMap::SourceMap(std::initializer_list<std::pair<std::string_view, std::string_view>> places) {
    Builder b;
    for (const auto& [name, place] : places) b.Add(name, place);
    *this = b.Finish();
}

void SourceMap::Builder::Add(std::string_view name, std::string_view place) {
    if (!data_) data_ = std::make_shared<SourceMapData>();
    data_->entries.push_back({CatalogueText(name), static_cast<std::uint32_t>(data_->bytes.size())});
    data_->bytes.append(place);
    data_->bytes.push_back('\0');
}

SourceMap SourceMap::Builder::Finish() {
    SourceMap map;
    if (!data_) return map;
    SourceMapData& d = *data_;
    // Stable, so that of two lines of one name the first stays in front and is kept.
    std::stable_sort(d.entries.begin(), d.entries.end(),
                     [](const SourceMapData::Entry& a, const SourceMapData::Entry& b) { return a.name.view() < b.name.view(); });
    d.entries.erase(std::unique(d.entries.begin(), d.entries.end(),
                                [](const SourceMapData::Entry& a, const SourceMapData::Entry& b) {
                                    return a.name == b.name;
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
                               [](const SourceMapData::Entry& e, std::string_view n) { return e.name.view() < n; });
    if (it == d.entries.end() || it->name.view() != name) return nullptr;
    return d.bytes.data() + it->at;
}

std::size_t SourceMap::Size() const { return data_ ? data_->entries.size() : 0; }

}  // namespace tolvar
