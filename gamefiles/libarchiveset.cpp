// Thread contract: see romset.h. Sets in any other archive libarchive reads (7z, RAR, tar,
// ...). Many of them are solid: an entry's data can only be reached by unpacking all that
// comes before it, so the entries a load wants are read in the same pass that lists the
// names, and any other entry costs one more pass of its own. Every entry a pass goes by
// is read through here, not left to libarchive to skip, so that all it unpacks is counted.
#include "romset_kinds.h"

#include <archive.h>
#include <locale.h>
#include <archive_entry.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <set>

namespace tolvar::engine::detail {
namespace {

constexpr std::size_t kBlockBytes = 64 * 1024;
// Far more files than any music set has; bounds what a small archive of headers can cost.
constexpr std::size_t kMaxEntries = 200000;

// One pass over the source, as libarchive's read, skip and seek callbacks.
struct Pass {
    const Source* source = nullptr;
    std::uint64_t offset = 0;
    std::vector<std::uint8_t> buffer;
};

la_ssize_t readCallback(archive* a, void* data, const void** block) {
    auto& pass = *static_cast<Pass*>(data);
    const Source& source = *pass.source;
    if (pass.offset >= source.size) return 0;
    if (source.inMemory) {
        auto n = static_cast<std::size_t>(std::min<std::uint64_t>(kBlockBytes, source.size - pass.offset));
        *block = source.bytes.data() + pass.offset;
        pass.offset += n;
        return static_cast<la_ssize_t>(n);
    }
    long long n = source.readAt(pass.offset, pass.buffer.data(), pass.buffer.size());
    if (n < 0) {
        archive_set_error(a, errno, "read error");
        return -1;
    }
    *block = pass.buffer.data();
    pass.offset += static_cast<std::uint64_t>(n);
    return static_cast<la_ssize_t>(n);
}

la_int64_t skipCallback(archive*, void* data, la_int64_t request) {
    auto& pass = *static_cast<Pass*>(data);
    if (request <= 0 || pass.offset >= pass.source->size) return 0;
    auto step = std::min<std::uint64_t>(static_cast<std::uint64_t>(request), pass.source->size - pass.offset);
    pass.offset += step;
    return static_cast<la_int64_t>(step);
}

la_int64_t seekCallback(archive*, void* data, la_int64_t offset, int whence) {
    auto& pass = *static_cast<Pass*>(data);
    la_int64_t base = whence == SEEK_CUR ? static_cast<la_int64_t>(pass.offset)
                    : whence == SEEK_END ? static_cast<la_int64_t>(pass.source->size)
                                         : 0;
    if (offset > 0 && base > INT64_MAX - offset) return ARCHIVE_FATAL;
    la_int64_t target = base + offset;
    if (target < 0) return ARCHIVE_FATAL;
    pass.offset = static_cast<std::uint64_t>(target);
    return target;
}

// A reader with the archive formats a music set comes in. Not mtree (its entries name
// files on this disk) and no filter that would run an outside program: each compression
// only when libarchive was built with its library. Opening it already picks the format;
// `rc` is how that went. nullptr only when out of memory.
archive* openReader(Pass& pass, int& rc) {
    archive* a = archive_read_new();
    rc = ARCHIVE_FATAL;
    if (!a) return nullptr;
    archive_read_support_format_7zip(a);
    archive_read_support_format_rar(a);
    archive_read_support_format_rar5(a);
    archive_read_support_format_zip(a);
    archive_read_support_format_tar(a);
    archive_read_support_format_cpio(a);
    archive_read_support_format_ar(a);
    archive_read_support_format_cab(a);
    archive_read_support_format_lha(a);
    archive_read_support_format_iso9660(a);
    archive_read_support_format_xar(a);
    archive_read_support_format_warc(a);
    archive_read_support_filter_compress(a);
    if (archive_zlib_version()) archive_read_support_filter_gzip(a);
    if (archive_bzlib_version()) archive_read_support_filter_bzip2(a);
    if (archive_liblzma_version()) {
        archive_read_support_filter_xz(a);
        archive_read_support_filter_lzma(a);
        archive_read_support_filter_lzip(a);
    }
    if (archive_libzstd_version()) archive_read_support_filter_zstd(a);
    if (archive_liblz4_version()) archive_read_support_filter_lz4(a);
    pass.buffer.resize(pass.source->inMemory ? 0 : kBlockBytes);
    archive_read_set_read_callback(a, readCallback);
    archive_read_set_skip_callback(a, skipCallback);
    archive_read_set_seek_callback(a, seekCallback);
    archive_read_set_callback_data(a, &pass);
    rc = archive_read_open1(a);
    return a;
}

// libarchive converts entry names through the thread's locale: under "C" a name outside
// ASCII comes back empty. Listing and reading run in a UTF-8 locale, so names are the same
// in the program, in the command-line tools and in the import.
class Utf8Names {
public:
    Utf8Names() : locale_(newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0))) {
        if (locale_) previous_ = uselocale(locale_);
    }
    ~Utf8Names() {
        if (!locale_) return;
        uselocale(previous_);
        freelocale(locale_);
    }
    Utf8Names(const Utf8Names&) = delete;
    Utf8Names& operator=(const Utf8Names&) = delete;

private:
    locale_t locale_;
    locale_t previous_ = static_cast<locale_t>(0);
};

struct ReaderCloser {
    void operator()(archive* a) const { archive_read_free(a); }
};
using Reader = std::unique_ptr<archive, ReaderCloser>;

std::string errorOf(archive* a, const char* fallback) {
    const char* text = archive_error_string(a);
    return text && *text ? text : fallback;
}

// Plain files only: directories, links, devices and the like are no music.
const char* regularName(archive_entry* entry) {
    if (archive_entry_filetype(entry) != AE_IFREG || archive_entry_hardlink(entry) || archive_entry_symlink(entry))
        return nullptr;
    const char* utf8 = archive_entry_pathname_utf8(entry);
    return utf8 ? utf8 : archive_entry_pathname(entry);
}

// What one pass has inflated: the entries' data it read or passed over, or, behind a
// compression filter, all the filter put out (what libarchive steps over by itself
// included), whichever is more.
struct PassCount {
    archive* a;
    std::uint64_t data = 0;
    std::uint64_t total() const {
        std::uint64_t out = data;
        if (archive_filter_code(a, 0) != ARCHIVE_FILTER_NONE)
            out = std::max<std::uint64_t>(out, static_cast<std::uint64_t>(std::max<la_int64_t>(0, archive_filter_bytes(a, 0))));
        return out;
    }
};

class LibarchiveSet final : public ListedArchive {
public:
    LibarchiveSet(std::string label, const SetLimits& limits) : label_(std::move(label)) { limits_ = limits; }
    Kind kind() const override { return Kind::Archive; }

    // The pass at open: every name, and the data of the wanted entries.
    bool list(Source& source, bool mustBeArchive, const std::vector<std::string>& wanted, bool& notArchive,
              std::string& error) {
        std::set<std::string> want;
        for (auto& w : wanted) want.insert(asciiLower(w));
        bool all = want.count("*") > 0;
        Pass pass{&source, 0, {}};
        int rc = ARCHIVE_FATAL;
        Utf8Names utf8;
        Reader a(openReader(pass, rc));
        if (!a) {
            error = label_ + ": out of memory";
            return false;
        }
        PassCount count{a.get()};
        const std::uint64_t before = inflated_;
        std::uint64_t cached = 0;
        for (std::size_t header = 0;; ++header) {
            archive_entry* entry = nullptr;
            if (rc >= ARCHIVE_WARN) rc = archive_read_next_header(a.get(), &entry);
            if (rc == ARCHIVE_EOF) break;
            if (rc < ARCHIVE_WARN) {
                // Nothing recognised at the start: some other kind of file.
                if (header == 0 && !mustBeArchive && archive_format(a.get()) == 0) {
                    notArchive = true;
                    return false;
                }
                if (!inflatedTo(before + count.total(), label_, error)) return false;
                error = label_ + ": " + errorOf(a.get(), "damaged archive");
                return false;
            }
            const char* name = regularName(entry);
            if (name && names_.size() >= kMaxEntries) {
                error = label_ + ": more than " + std::to_string(kMaxEntries) + " files in one archive";
                return false;
            }
            const bool keep = name && (all || want.count(asciiLower(name)));
            std::size_t index = names_.size();
            if (name) {
                names_.emplace_back(name);
                headers_.push_back(header);
            }
            Bytes data;
            bool tooBig = false;
            if (!readEntry(a.get(), entry, keep ? names_.back() : std::string(), keep, data, tooBig, count, before,
                           error))
                return false;
            if (!keep) continue;
            if (tooBig) {
                tooBig_.insert(index);
            } else if (limits_.take) {
                limits_.take(index, names_.back(), data);
            } else if (cached + data.size() <= limits_.cachedBytes) {
                cached += data.size();
                cache_[index] = std::move(data);
            }
        }
        a.reset();  // before the source it reads from moves
        source_ = std::move(source);
        return true;
    }

    bool read(long long index, Bytes& out, std::string& error) const override {
        bool ok = false;
        if (readKept(index, out, error, ok)) return ok;
        if (pastInflateCap()) return inflate(0, label_, error);
        auto i = static_cast<std::size_t>(index);
        Pass pass{&source_, 0, {}};
        int rc = ARCHIVE_FATAL;
        Utf8Names utf8;
        Reader a(openReader(pass, rc));
        if (!a) {
            error = label_ + ": out of memory";
            return false;
        }
        PassCount count{a.get()};
        const std::uint64_t before = inflated_;
        for (std::size_t header = 0;; ++header) {
            archive_entry* entry = nullptr;
            if (rc >= ARCHIVE_WARN) rc = archive_read_next_header(a.get(), &entry);
            if (rc == ARCHIVE_EOF) break;
            if (rc < ARCHIVE_WARN) {
                if (!inflatedTo(before + count.total(), label_, error)) return false;
                error = label_ + ": " + errorOf(a.get(), "damaged archive");
                return false;
            }
            bool tooBig = false;
            if (header < headers_[i]) {
                // Passed over, and counted: in a solid archive it is unpacked all the same.
                if (!readEntry(a.get(), entry, {}, false, out, tooBig, count, before, error)) return false;
                continue;
            }
            const char* name = regularName(entry);
            if (!name || names_[i] != name) break;
            if (!readEntry(a.get(), entry, names_[i], true, out, tooBig, count, before, error)) return false;
            if (tooBig) {
                error = names_[i] + " is larger than 64 MiB";
                return false;
            }
            return true;
        }
        error = label_ + " changed while it was being read";
        return false;
    }

private:
    // Reads the data of the entry the reader stands on, each block counted against the
    // set's cap. `keep`: into `out`, at most kMaxEntryBytes (a larger entry sets `tooBig`
    // and leaves `out` empty); else it is only passed over.
    bool readEntry(archive* a, archive_entry* entry, const std::string& name, bool keep, Bytes& out, bool& tooBig,
                   PassCount& count, std::uint64_t before, std::string& error) const {
        out.clear();
        tooBig = false;
        bool sized = archive_entry_size_is_set(entry);
        la_int64_t declared = sized ? archive_entry_size(entry) : -1;
        if (declared > static_cast<la_int64_t>(kMaxEntryBytes)) tooBig = true;
        if (archive_entry_is_data_encrypted(entry) > 0) {
            if (!keep || tooBig) return true;  // never unpacked: libarchive steps over it
            error = name + " is encrypted";
            return false;
        }
        if (keep && !tooBig && declared > 0) out.reserve(static_cast<std::size_t>(declared));
        std::uint8_t block[16384];
        while (true) {
            la_ssize_t n = archive_read_data(a, block, sizeof block);
            if (n == 0) break;
            if (n < 0) {
                out.clear();
                if (!inflatedTo(before + count.total(), label_, error)) return false;
                error = (keep ? name : label_) + ": " + errorOf(a, "damaged entry");
                return false;
            }
            count.data += static_cast<std::uint64_t>(n);
            if (!inflatedTo(before + count.total(), label_, error)) {
                out.clear();
                return false;
            }
            if (!keep || tooBig) continue;
            if (out.size() + static_cast<std::size_t>(n) > kMaxEntryBytes) {
                out.clear();
                out.shrink_to_fit();
                tooBig = true;
                continue;
            }
            out.insert(out.end(), block, block + n);
        }
        if (keep && !tooBig && sized && out.size() != static_cast<std::uint64_t>(declared)) {
            out.clear();
            error = name + ": damaged entry (its data is cut short)";
            return false;
        }
        return true;
    }

    std::string label_;
    Source source_;
    std::vector<std::size_t> headers_;  // each name's position among all the archive's headers
};

}  // namespace

std::unique_ptr<RomSet> openLibarchive(Source& source, const std::string& label, bool mustBeArchive,
                                       const std::vector<std::string>& wanted, const SetLimits& limits,
                                       bool& notArchive, std::string& error) {
    notArchive = false;
    auto set = std::make_unique<LibarchiveSet>(label, limits);
    if (!set->list(source, mustBeArchive, wanted, notArchive, error)) return nullptr;
    return set;
}

}  // namespace tolvar::engine::detail
