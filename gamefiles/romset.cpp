// Thread contract: see romset.h. Telling the kinds apart, folders and loose files.
#include "romset_kinds.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace tolvar::engine {
namespace detail {

std::string asciiLower(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

long long Source::readAt(std::uint64_t offset, void* buffer, std::size_t n) const {
    if (offset >= size) return 0;
    n = static_cast<std::size_t>(std::min<std::uint64_t>(n, size - offset));
    if (inMemory) {
        std::memcpy(buffer, bytes.data() + offset, n);
        return static_cast<long long>(n);
    }
    while (true) {
        ssize_t got = ::pread(fd.get(), buffer, n, static_cast<off_t>(offset));
        if (got < 0 && errno == EINTR) continue;
        return got;
    }
}

}  // namespace detail

using detail::Fd;

namespace {

// The words of the two failures no archive kind words on its own.
constexpr const char* kUnpackWords = "unpacking it takes more than ";
constexpr const char* kCancelledWords = "cancelled";

std::string errnoText(const std::string& what) {
    return what + ": " + std::strerror(errno);
}

// A folder: its regular files (symbolic links to them included), no subfolders.
class FolderSet final : public RomSet {
public:
    FolderSet(Fd dir, std::vector<std::string> names) : dir_(std::move(dir)) { names_ = std::move(names); }
    Kind kind() const override { return Kind::Folder; }
    bool read(long long index, Bytes& out, std::string& error) const override {
        if (index < 0 || static_cast<std::size_t>(index) >= names_.size()) {
            error = "no such entry";
            return false;
        }
        return readRegularFile(dir_.get(), names_[index], kMaxEntryBytes, out, error);
    }

private:
    Fd dir_;
};

// The regular files in the folder `dirFd` whose names `keep` accepts, sorted by name.
std::vector<std::string> regularFilesIn(int dirFd, const auto& keep) {
    std::vector<std::string> names;
    int listFd = ::dup(dirFd);
    if (listFd < 0) return names;
    DIR* dir = ::fdopendir(listFd);
    if (!dir) {
        ::close(listFd);
        return names;
    }
    while (dirent* entry = ::readdir(dir)) {
        std::string name = entry->d_name;
        if (name == "." || name == ".." || !keep(name)) continue;
        struct stat st;
        if (::fstatat(dirFd, name.c_str(), &st, 0) == 0 && S_ISREG(st.st_mode)) names.push_back(std::move(name));
    }
    ::closedir(dir);
    std::sort(names.begin(), names.end());
    return names;
}

// One loose music file: entry 0 is the file itself, named by its base name; then the
// playlists beside it that share its base name (NAME.m3u for NAME.EXT).
class FileSet final : public RomSet {
public:
    FileSet(Fd file, Fd dir, std::vector<std::string> names) : file_(std::move(file)), dir_(std::move(dir)) {
        names_ = std::move(names);
    }
    Kind kind() const override { return Kind::File; }
    bool read(long long index, Bytes& out, std::string& error) const override {
        if (index < 0 || static_cast<std::size_t>(index) >= names_.size()) {
            error = "no such entry";
            return false;
        }
        if (index > 0) return readRegularFile(dir_.get(), names_[index], kMaxEntryBytes, out, error);
        const FileRead read = readRegularOpen(file_.get(), kMaxEntryBytes, out);
        if (read.outcome == FileRead::Outcome::Read) return true;
        error = readFailure(read, names_[0], kMaxEntryBytes);
        return false;
    }

private:
    Fd file_;
    Fd dir_;  // the folder it lies in; not open when that cannot be read
};

std::unique_ptr<RomSet> openLooseFile(Fd file, const std::string& path) {
    auto slash = path.rfind('/');
    std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    auto dot = base.rfind('.');
    std::string stem = dot == std::string::npos ? base : base.substr(0, dot);
    std::vector<std::string> names{base};
    Fd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir) {
        auto playlists = regularFilesIn(dir.get(), [&](const std::string& name) {
            return name != base && name.size() == stem.size() + 4 && name.compare(0, stem.size(), stem) == 0 &&
                   detail::asciiLower(name.substr(stem.size())) == ".m3u";
        });
        names.insert(names.end(), playlists.begin(), playlists.end());
    }
    return std::make_unique<FileSet>(std::move(file), std::move(dir), std::move(names));
}

bool startsWith(const std::uint8_t* data, std::size_t size, const char* magic, std::size_t length) {
    return size >= length && std::memcmp(data, magic, length) == 0;
}

bool isZip(const std::uint8_t* b, std::size_t n) {
    return startsWith(b, n, "PK\x03\x04", 4) || startsWith(b, n, "PK\x05\x06", 4) || startsWith(b, n, "PK\x07\x08", 4);
}

// A RAR 4 archive whose main header (right after the signature) has the solid flag.
bool isSolidRar4(const std::uint8_t* b, std::size_t n) {
    return startsWith(b, n, "Rar!\x1A\x07\x00", 7) && n >= 12 && b[9] == 0x73 && (b[10] & 0x08);
}

// Archives that are never taken for a loose music file, even when libarchive fails on them.
bool isKnownArchive(const std::uint8_t* b, std::size_t n) {
    return startsWith(b, n, "7z\xBC\xAF\x27\x1C", 6) || startsWith(b, n, "Rar!\x1A\x07\x00", 7) ||
           startsWith(b, n, "Rar!\x1A\x07\x01\x00", 8);
}

// libarchive refuses RAR 4 archives whose files depend on the ones before them (solid
// ones); unarr reads those. libarchive's reason stands when unarr fails too. (unarr is
// only asked about solid archives: it reports what it finds damaged on standard error.)
std::unique_ptr<RomSet> solidRar(detail::Source& source, const std::string& label,
                                 const std::vector<std::string>& wanted, const SetLimits& limits,
                                 std::string& error) {
#ifdef TOLVAR_HAVE_UNARR
    // Only a cap or a cancel is worth more than libarchive's reason.
    std::string unarrError;
    auto set = detail::openSolidRar(source, label, wanted, limits, unarrError);
    if (!set && unarrError.find(kUnpackWords) != std::string::npos) error = unarrError;
    return set;
#else
    (void)source, (void)label, (void)wanted, (void)limits, (void)error;
    return nullptr;
#endif
}

// The limits for libarchive's try. Where unarr may take over, its entries are kept, not
// handed over: a try that fails part way must not have given any away.
SetLimits firstTry(SetLimits limits, const std::uint8_t* b, std::size_t n) {
    if (isSolidRar4(b, n)) limits.take = nullptr;
    return limits;
}

std::string sizeText(std::uint64_t bytes) {
    constexpr std::uint64_t kMiB = 1024 * 1024;
    if (bytes >= kMiB && bytes % kMiB == 0) return std::to_string(bytes / kMiB) + " MiB";
    return std::to_string(bytes) + " bytes";
}

}  // namespace

bool RomSet::inflatedTo(std::uint64_t total, const std::string& label, std::string& error) const {
    if (limits_.cancel && limits_.cancel->load()) {
        error = label + ": " + kCancelledWords;
        return false;
    }
    inflated_ = std::max(inflated_, total);
    if (inflated_ <= limits_.inflatedBytes) return true;
    error = label + ": " + kUnpackWords + sizeText(limits_.inflatedBytes) + ", more than any set needs";
    return false;
}

bool RomSet::inflate(std::uint64_t n, const std::string& label, std::string& error) const {
    return inflatedTo(inflated_ + n, label, error);
}

long long RomSet::find(const std::string& name) const {
    for (std::size_t i = 0; i < names_.size(); ++i)
        if (names_[i] == name) return static_cast<long long>(i);
    std::string lower = detail::asciiLower(name);
    for (std::size_t i = 0; i < names_.size(); ++i)
        if (names_[i].size() == name.size() && detail::asciiLower(names_[i]) == lower) return static_cast<long long>(i);
    return -1;
}

std::unique_ptr<RomSet> RomSet::open(const std::string& path, std::string& error,
                                     const std::vector<std::string>& wanted, SetLimits limits) {
    if (path.empty()) {
        error = "empty path";
        return nullptr;
    }
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) {
        error = errnoText(path);
        return nullptr;
    }
    if (S_ISDIR(st.st_mode)) {
        Fd dir(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (!dir) {
            error = errnoText(path);
            return nullptr;
        }
        if (isSystemFile(dir.get())) {
            error = path + " is a system folder (under /proc, /sys or /dev), not a ROM set";
            return nullptr;
        }
        auto names = regularFilesIn(dir.get(), [](const std::string&) { return true; });
        return std::make_unique<FolderSet>(std::move(dir), std::move(names));
    }
    if (!S_ISREG(st.st_mode)) {
        error = path + " " + whatIsNot(st.st_mode) + ", not a ROM set";
        return nullptr;
    }
    detail::Source source;
    source.fd = Fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (!source.fd) {
        error = errnoText(path);
        return nullptr;
    }
    if (::fstat(source.fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
        error = path + " is not a regular file";
        return nullptr;
    }
    if (isSystemFile(source.fd.get())) {
        error = path + " is a system file (under /proc, /sys or /dev), not a ROM set";
        return nullptr;
    }
    source.size = static_cast<std::uint64_t>(st.st_size);
    std::uint8_t magic[12] = {};
    long long got = source.readAt(0, magic, sizeof magic);
    if (got < 0) {
        error = errnoText(path);
        return nullptr;
    }
    auto n = static_cast<std::size_t>(got);
    if (isZip(magic, n)) return detail::openZip(std::move(source), path, limits, error);
    bool notArchive = false;
    auto set = detail::openLibarchive(source, path, isKnownArchive(magic, n), wanted, firstTry(limits, magic, n),
                                      notArchive, error);
    if (!set && isSolidRar4(magic, n)) set = solidRar(source, path, wanted, limits, error);
    if (set || !notArchive) return set;
    return openLooseFile(std::move(source.fd), path);
}

std::unique_ptr<RomSet> RomSet::openBytes(Bytes bytes, std::string& error, const std::vector<std::string>& wanted,
                                         SetLimits limits) {
    detail::Source source;
    source.inMemory = true;
    source.size = bytes.size();
    source.bytes = std::move(bytes);
    if (isZip(source.bytes.data(), source.bytes.size()))
        return detail::openZip(std::move(source), "archive", limits, error);
    bool notArchive = false;
    auto set = detail::openLibarchive(source, "archive", true, wanted,
                                      firstTry(limits, source.bytes.data(), source.bytes.size()), notArchive, error);
    if (!set && isSolidRar4(source.bytes.data(), source.bytes.size()))
        set = solidRar(source, "archive", wanted, limits, error);
    return set;
}

}  // namespace tolvar::engine
