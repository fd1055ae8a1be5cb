// The kinds of ROM set behind RomSet::open, and what they share; used only by romset*.cpp.
// Thread contract: as romset.h (one thread at a time per set).
#pragma once

#include "gamefiles/fd.h"
#include "gamefiles/romset.h"

#include <map>
#include <set>
#include <utility>

namespace tolvar::engine::detail {

using tolvar::Fd;

// An archive's bytes: a regular file read by position, or a buffer in memory.
struct Source {
    Fd fd;
    Bytes bytes;
    bool inMemory = false;
    std::uint64_t size = 0;
    // Reads up to `n` bytes at `offset`; the count read, 0 at the end, -1 on an error.
    long long readAt(std::uint64_t offset, void* buffer, std::size_t n) const;
};

std::unique_ptr<RomSet> openZip(Source source, const std::string& label, const SetLimits& limits, std::string& error);

// Opens an archive through libarchive. When the data is no archive libarchive knows and
// `mustBeArchive` is false, `source` is left as it was and `notArchive` set; otherwise a
// failure says why in `error`.
std::unique_ptr<RomSet> openLibarchive(Source& source, const std::string& label, bool mustBeArchive,
                                       const std::vector<std::string>& wanted, const SetLimits& limits,
                                       bool& notArchive, std::string& error);

#ifdef TOLVAR_HAVE_UNARR
// A RAR 4 archive through unarr, which reads solid ones; `source` stays as it was.
std::unique_ptr<RomSet> openSolidRar(Source& source, const std::string& label, const std::vector<std::string>& wanted,
                                     const SetLimits& limits, std::string& error);
#endif

// An archive read front to back keeps the entries it was asked for from its listing pass,
// and knows which entries are too big to read.
class ListedArchive : public RomSet {
protected:
    // The first steps of read(): a bad index or an entry over the cap fails (true, `ok`
    // false); a kept entry is handed out, once (true, `ok` true); else false: read it anew.
    bool readKept(long long index, Bytes& out, std::string& error, bool& ok) const {
        out.clear();
        ok = false;
        if (index < 0 || static_cast<std::size_t>(index) >= names_.size()) {
            error = "no such entry";
            return true;
        }
        const auto i = static_cast<std::size_t>(index);
        if (tooBig_.count(i)) {
            error = names_[i] + " is larger than 64 MiB";
            return true;
        }
        if (auto it = cache_.find(i); it != cache_.end()) {
            out = std::move(it->second);
            cache_.erase(it);
            ok = true;
            return true;
        }
        return false;
    }

    std::set<std::size_t> tooBig_;
    mutable std::map<std::size_t, Bytes> cache_;
};

// Lower-case ASCII copy, for names compared regardless of letter case.
std::string asciiLower(std::string text);

}  // namespace tolvar::engine::detail
