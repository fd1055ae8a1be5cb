// Thread contract: see setnames.h.
#include "library/setnames.h"
#include "library/filenames.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string_view>

namespace tolvar::library {
namespace {

constexpr std::size_t kMaxSetName = 64;

std::uint32_t Fnv1a(std::string_view s) {
    std::uint32_t h = 2166136261u;
    for (unsigned char c : s) h = (h ^ c) * 16777619u;
    return h;
}

// Latin-1 letters with accents read as their plain letters, so "Château" stays readable.
const char* PlainLetter(std::uint32_t cp) {
    static const char* const kTable[64] = {
        "a", "a", "a", "a", "a", "a", "ae", "c", "e", "e", "e", "e", "i", "i", "i", "i",
        "d", "n", "o", "o", "o", "o", "o", nullptr, "o", "u", "u", "u", "u", "y", "th", "ss",
        "a", "a", "a", "a", "a", "a", "ae", "c", "e", "e", "e", "e", "i", "i", "i", "i",
        "d", "n", "o", "o", "o", "o", "o", nullptr, "o", "u", "u", "u", "u", "y", "th", "y"};
    return cp >= 0xC0 && cp <= 0xFF ? kTable[cp - 0xC0] : nullptr;
}

// The name with its suffix "-xxxxxxxx" (a hash of where the set lies) within 64 bytes.
std::string WithSuffix(const std::string& base, const std::string& where) {
    char suffix[16];
    std::snprintf(suffix, sizeof suffix, "-%08x", Fnv1a(where));
    std::string b = base.substr(0, kMaxSetName - std::strlen(suffix));
    while (!b.empty() && (b.back() == '_' || b.back() == '-' || b.back() == '.')) b.pop_back();
    return (b.empty() ? std::string("set") : b) + suffix;
}

bool NameHasLetters(const std::string& source) {
    const std::string stem = StripExtension(source);
    return std::any_of(stem.begin(), stem.end(), [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); });
}

}  // namespace

std::string SafeSetName(const std::string& fileName) {
    std::string stem = StripExtension(BaseName(fileName));
    std::string out;
    bool gap = false;
    auto put = [&](const std::string& piece) {
        if (gap && !out.empty()) out += '_';
        gap = false;
        out += piece;
    };
    for (std::size_t i = 0; i < stem.size(); ++i) {
        auto c = static_cast<unsigned char>(stem[i]);
        if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
            put(std::string(1, static_cast<char>(c)));
        } else if (c >= 'A' && c <= 'Z') {
            put(std::string(1, static_cast<char>(c - 'A' + 'a')));
        } else if (c == 0xC3 && i + 1 < stem.size()) {
            const char* plain = PlainLetter(0xC0 + (static_cast<unsigned char>(stem[i + 1]) & 0x3F));
            ++i;
            if (plain) put(plain);
            else gap = true;
        } else {
            gap = true;
        }
    }
    if (out.size() > kMaxSetName) out.resize(kMaxSetName);
    while (!out.empty() && out.back() == '_') out.pop_back();
    return out;
}

std::string SetNamer::Name(const std::string& source, const std::string& rel, bool atRoot) {
    const bool lossy = std::any_of(source.begin(), source.end(), [](char c) { return c & 0x80; });
    std::string base = SafeSetName(source);
    if (atRoot && hand_.count(StripExtension(source)) && ExtensionOf(source) == "zip") return {};
    std::uint64_t place = 14695981039346656037ull;
    for (unsigned char c : rel) place = (place ^ c) * 1099511628211ull;
    if (!places_.insert(place).second) return {};
    std::string chosen = base;
    bool plainNameFree = !base.empty() && !hand_.count(base) && !taken_.count(base);
    // A name made from letters outside ASCII keeps a suffix, so it never depends on order.
    if (!plainNameFree || (lossy && !NameHasLetters(source))) chosen = WithSuffix(base, rel);
    for (int n = 2; hand_.count(chosen) || taken_.count(chosen); ++n)
        chosen = WithSuffix(base, rel + "#" + std::to_string(n));
    taken_.insert(chosen);
    return chosen;
}

}  // namespace tolvar::library
