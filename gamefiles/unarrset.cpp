// Thread contract: see romset.h. Solid RAR 4 archives (SNESmusic's .rsn packs among them)
// through unarr: libarchive reads RAR 4 only when no file depends on the one before it.
// Built only when unarr is found (TOLVAR_HAVE_UNARR).
#include "romset_kinds.h"

#include <unarr.h>

#include <map>
#include <set>

namespace tolvar::engine::detail {
namespace {

class UnarrSet final : public ListedArchive {
public:
    explicit UnarrSet(std::string label) : label_(std::move(label)) {}
    ~UnarrSet() override {
        if (archive_) ar_close_archive(archive_);
        if (stream_) ar_close(stream_);
    }
    Kind kind() const override { return Kind::Archive; }

    bool list(Source& source, const std::vector<std::string>& wanted, std::string& error) {
        source_ = std::move(source);
        if (source_.inMemory) {
            stream_ = ar_open_memory(source_.bytes.data(), source_.bytes.size());
        } else {
            // The descriptor that was checked to be a regular file, opened again by unarr.
            stream_ = ar_open_file(("/proc/self/fd/" + std::to_string(source_.fd.get())).c_str());
        }
        if (stream_) archive_ = ar_open_rar_archive(stream_);
        if (!archive_) {
            error = label_ + ": not a RAR archive unarr reads";
            return false;
        }
        std::set<std::string> want;
        for (auto& w : wanted) want.insert(asciiLower(w));
        bool all = want.count("*") > 0;
        std::uint64_t cached = 0;
        while (ar_parse_entry(archive_)) {
            const char* name = ar_entry_get_name(archive_);
            if (!name) continue;
            std::size_t index = names_.size();
            names_.emplace_back(name);
            offsets_.push_back(ar_entry_get_offset(archive_));
            std::size_t size = ar_entry_get_size(archive_);
            if (!all && !want.count(asciiLower(names_.back()))) continue;
            if (size > kMaxEntryBytes) {
                tooBig_.insert(index);
                continue;
            }
            if (cached + size > kMaxCachedBytes) continue;  // read later on its own
            Bytes data(size);
            if (size && !ar_entry_uncompress(archive_, data.data(), size)) {
                error = names_.back() + ": damaged entry";
                return false;
            }
            cached += size;
            cache_[index] = std::move(data);
        }
        if (!ar_at_eof(archive_)) {
            error = label_ + ": damaged RAR archive";
            return false;
        }
        return true;
    }

    bool read(long long index, Bytes& out, std::string& error) const override {
        bool ok = false;
        if (readKept(index, out, error, ok)) return ok;
        auto i = static_cast<std::size_t>(index);
        // unarr unpacks what a solid entry depends on by itself.
        if (!ar_parse_entry_at(archive_, offsets_[i])) {
            error = names_[i] + ": damaged entry";
            return false;
        }
        std::size_t size = ar_entry_get_size(archive_);
        if (size > kMaxEntryBytes) {
            error = names_[i] + " is larger than 64 MiB";
            return false;
        }
        out.resize(size);
        if (size && !ar_entry_uncompress(archive_, out.data(), size)) {
            out.clear();
            error = names_[i] + ": damaged entry";
            return false;
        }
        return true;
    }

private:
    std::string label_;
    Source source_;
    ar_stream* stream_ = nullptr;
    ar_archive* archive_ = nullptr;
    std::vector<off64_t> offsets_;
};

}  // namespace

std::unique_ptr<RomSet> openSolidRar(Source& source, const std::string& label, const std::vector<std::string>& wanted,
                                     std::string& error) {
    auto set = std::make_unique<UnarrSet>(label);
    Source copy;
    copy.inMemory = source.inMemory;
    copy.size = source.size;
    // The set takes the source only when it reads; a failure leaves the caller's intact.
    if (source.inMemory) copy.bytes = source.bytes;
    else copy.fd = Fd(::dup(source.fd.get()));
    if (!source.inMemory && !copy.fd) {
        error = label + ": cannot read it again";
        return nullptr;
    }
    if (!set->list(copy, wanted, error)) return nullptr;
    return set;
}

}  // namespace tolvar::engine::detail
