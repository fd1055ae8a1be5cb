// Thread contract: see romset.h. Solid RAR 4 archives (SNESmusic's .rsn packs among them)
// through unarr: libarchive reads RAR 4 only when no file depends on the one before it.
// Built only when unarr is found (TOLVAR_HAVE_UNARR).
#include "romset_kinds.h"

#include <unarr.h>

#include <algorithm>
#include <map>
#include <set>

namespace tolvar::engine::detail {
namespace {

class UnarrSet final : public ListedArchive {
public:
    UnarrSet(std::string label, const SetLimits& limits) : label_(std::move(label)) { limits_ = limits; }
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
            std::size_t size = ar_entry_get_size(archive_);
            if (!name) {
                if (!passOver(size, label_, error)) return false;
                continue;
            }
            std::size_t index = names_.size();
            names_.emplace_back(name);
            offsets_.push_back(ar_entry_get_offset(archive_));
            sizes_.push_back(size);
            const bool keep = all || want.count(asciiLower(names_.back()));
            if (keep && size > kMaxEntryBytes) tooBig_.insert(index);
            // Every entry is unpacked in turn, kept or not: the next one of a solid archive
            // depends on it, and unarr would otherwise unpack it again from the start.
            if (!keep || size > kMaxEntryBytes || (!limits_.take && cached + size > limits_.cachedBytes)) {
                if (!passOver(size, names_.back(), error)) return false;
                continue;
            }
            Bytes data;
            if (!unpack(size, data, names_.back(), error)) return false;
            if (limits_.take) {
                limits_.take(index, names_.back(), data);
                continue;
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
        // unarr unpacks what a solid entry depends on by itself, from the archive's start:
        // counted as the entries before it.
        std::uint64_t before = 0;
        for (std::size_t k = 0; k < i; ++k) before += sizes_[k];
        if (!inflate(before, label_, error)) return false;
        if (!ar_parse_entry_at(archive_, offsets_[i])) {
            error = names_[i] + ": damaged entry";
            return false;
        }
        std::size_t size = ar_entry_get_size(archive_);
        if (size > kMaxEntryBytes) {
            error = names_[i] + " is larger than 64 MiB";
            return false;
        }
        return unpack(size, out, names_[i], error);
    }

private:
    // Unpacks the whole entry unarr stands on into `out`, counted against the cap first.
    bool unpack(std::size_t size, Bytes& out, const std::string& name, std::string& error) const {
        out.clear();
        if (!inflate(size, label_, error)) return false;
        out.resize(size);
        if (size && !ar_entry_uncompress(archive_, out.data(), size)) {
            out.clear();
            error = name + ": damaged entry";
            return false;
        }
        return true;
    }

    // Unpacks the entry unarr stands on block by block, keeping nothing, each block counted.
    bool passOver(std::size_t size, const std::string& name, std::string& error) const {
        std::uint8_t block[65536];
        for (std::size_t left = size; left > 0;) {
            const std::size_t n = std::min(left, sizeof block);
            if (!inflate(n, label_, error)) return false;
            if (!ar_entry_uncompress(archive_, block, n)) {
                error = name + ": damaged entry";
                return false;
            }
            left -= n;
        }
        return true;
    }

    std::string label_;
    Source source_;
    ar_stream* stream_ = nullptr;
    ar_archive* archive_ = nullptr;
    std::vector<off64_t> offsets_;
    std::vector<std::size_t> sizes_;  // what each entry unpacks to, as its header says
};

}  // namespace

std::unique_ptr<RomSet> openSolidRar(Source& source, const std::string& label, const std::vector<std::string>& wanted,
                                     const SetLimits& limits, std::string& error) {
    auto set = std::make_unique<UnarrSet>(label, limits);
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
