// Set naming: the name ("Rom Name") each imported set is known by in the catalogue, the
// generated database and the library's file names. A name is made from the set's file or
// folder name; where that is taken (by the hand-written database, or by a set found
// earlier), or would be made of letters outside ASCII, a hash of the set's place follows
// it, so the same collection gives the same names on every run.
// Thread contract: SafeSetName is a pure function; a SetNamer belongs to one thread.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <utility>

namespace tolvar::library {

// A safe set name from a file or folder name: lower-case ASCII letters, digits, '_', '-'
// and '.', never leading '.', at most 64 bytes; empty when nothing of the name is usable.
std::string SafeSetName(const std::string& fileName);

// Names the sets of one import in the order they are found: the first ROM folder wins.
class SetNamer {
public:
    explicit SetNamer(std::set<std::string> handWritten) : hand_(std::move(handWritten)) {}

    // `source` is the file or folder name, `rel` the set's place below its ROM folder,
    // `atRoot` whether it lies in the ROM folder itself. Empty when the set is the one the
    // hand-written database describes (a zip of that name in a ROM folder), or when a set
    // of an earlier ROM folder took the same place.
    std::string Name(const std::string& source, const std::string& rel, bool atRoot);

private:
    std::set<std::string> hand_;    // the hand-written database's sets
    std::set<std::string> taken_;   // generated names so far
    std::set<std::uint64_t> places_;  // relative paths named so far, hashed (a collection has 55,000)
};

}  // namespace tolvar::library
