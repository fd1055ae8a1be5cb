// Tag readers, format detection, the m3u parser and the text decoder on arbitrary bytes.
// Besides the input as it is, the input behind each format's magic goes to ReadTags, so
// that every reader sees mutated headers even when the seeds' magic has been mutated away.
// Everything that comes back must be valid UTF-8 and within the documented ranges.
#include "library/tags.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

using namespace tolvar::library;

namespace {

bool ValidUtf8(std::string_view s) {
    for (std::size_t i = 0; i < s.size();) {
        auto c = static_cast<unsigned char>(s[i]);
        int n = c < 0x80 ? 0 : c >= 0xC2 && c <= 0xDF ? 1 : c >= 0xE0 && c <= 0xEF ? 2 : c >= 0xF0 && c <= 0xF4 ? 3 : -1;
        if (n < 0 || s.size() - i <= static_cast<std::size_t>(n)) return false;
        for (int k = 1; k <= n; ++k)
            if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
        i += n + 1;
    }
    return true;
}

void Check(bool ok) {
    if (!ok) __builtin_trap();
}

void CheckText(const std::string& s) { Check(ValidUtf8(s)); }

void CheckYear(const std::string& y) {
    Check(y.empty() || (y.size() == 4 && y.find_first_not_of("0123456789") == std::string::npos));
}

void CheckTags(const FileTags& t) {
    for (const std::string* s : {&t.game, &t.gameJp, &t.system, &t.systemJp, &t.author, &t.authorJp, &t.maker,
                                 &t.copyright, &t.whyNot, &t.comment, &t.digest})
        CheckText(*s);
    CheckYear(t.year);
    Check(t.trackCount >= 0);
    Check(t.playable || !t.whyNot.empty());
    for (const TrackTags& k : t.tracks) {
        CheckText(k.title);
        CheckText(k.titleJp);
        Check(k.track >= 0 && k.lengthMs >= -1 && k.fadeMs >= -1);
    }
    for (int n : t.playlist) Check(n >= 0 && n < t.trackCount);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    DetectFormat(data, size);
    CheckTags(ReadTags("input.gym", data, size));  // the name admits headerless GYM too
    CheckTags(ReadTags("input.hsc", data, size));  // and AdLib formats without a signature
    CheckTags(ReadTags("input.d00", data, size));

    static const char* const magics[] = {"NESM\x1A", "NSFE", "GBS", "SNES-SPC700 Sound File Data v0.30\x1A\x1A\x1A",
                                         "Vgm ", "HESM", "KSCC", "KSSX", "ZXAYEMUL", "SAP\r\n", "GYMX",
                                         "PSID", "RSID", "RAD by REALiTY!!", "JCH\x26\x02\x66", "CTMF",
                                         "DBRAWOPL", "DeFy DTM ", "XAD!"};
    std::vector<std::uint8_t> framed;
    for (const char* magic : magics) {
        framed.assign(magic, magic + std::strlen(magic));
        framed.insert(framed.end(), data, data + size);
        CheckTags(ReadTags("framed", framed.data(), framed.size()));
    }

    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const M3uPlaylist list = ParseM3u(text);
    for (const std::string* s : {&list.title, &list.artist, &list.maker, &list.system}) CheckText(*s);
    CheckYear(list.year);
    for (const M3uEntry& e : list.entries) {
        CheckText(e.file);
        CheckText(e.title);
        Check(!e.file.empty() && e.lengthMs >= -1 && e.loopMs >= -1 && e.fadeMs >= -1);
        Check(e.track >= -1 && (e.track >= 0) == !e.type.empty());
    }

    const std::string decoded = DecodeText(text);
    CheckText(decoded);
    for (char c : decoded) Check(static_cast<unsigned char>(c) >= 0x20 || c == '\t');
    Check(decoded.empty() || (decoded.front() != ' ' && decoded.back() != ' '));
    std::string year, maker;
    SplitCopyright(decoded, year, maker);
    CheckYear(year);
    CheckText(maker);
    return 0;
}
