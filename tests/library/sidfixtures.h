// C64 tunes (PSID/RSID) and HVSC's collection files as the tests write them: a header field
// by field (big-endian, as the format is) over a few bytes of 6502 code that only returns.
// Thread contract: pure functions, any thread.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace tolvar::test_support {

struct SidHeader {
    bool rsid = false;
    int version = 2;
    int songs = 1, start = 1;
    std::string name, author, released;
    unsigned flags = 0;            // v2+: bit 1 BASIC (RSID), bits 2-3 clock, 4-5 model, 6-7 and 8-9 more SIDs
    std::uint8_t secondSid = 0, thirdSid = 0;
    std::uint16_t load = 0x1000;   // RSID: 0, the data's first two bytes then say it
    std::vector<std::uint8_t> code = {0x60, 0x60};
};

// The header's fields in their order, for tables of cases.
inline SidHeader Sid(bool rsid, int version, int songs = 1, int start = 1, std::string name = {},
                     std::string author = {}, std::string released = {}, unsigned flags = 0,
                     std::uint8_t secondSid = 0, std::uint8_t thirdSid = 0) {
    SidHeader h;
    h.rsid = rsid;
    h.version = version;
    h.songs = songs;
    h.start = start;
    h.name = std::move(name);
    h.author = std::move(author);
    h.released = std::move(released);
    h.flags = flags;
    h.secondSid = secondSid;
    h.thirdSid = thirdSid;
    return h;
}

inline std::vector<std::uint8_t> MakeSid(const SidHeader& h) {
    const std::size_t data = h.version == 1 ? 0x76 : 0x7C;
    std::vector<std::uint8_t> b(data, 0);
    auto be16 = [&](std::size_t at, unsigned v) {
        b[at] = static_cast<std::uint8_t>(v >> 8);
        b[at + 1] = static_cast<std::uint8_t>(v);
    };
    std::memcpy(b.data(), h.rsid ? "RSID" : "PSID", 4);
    be16(4, static_cast<unsigned>(h.version));
    be16(6, static_cast<unsigned>(data));
    const unsigned load = h.rsid ? 0 : h.load;
    be16(8, load);
    be16(0x0A, 0x1000);                    // init
    be16(0x0C, h.rsid ? 0 : 0x1001);       // play (an RSID sets its own interrupt)
    be16(0x0E, static_cast<unsigned>(h.songs));
    be16(0x10, static_cast<unsigned>(h.start));
    auto text = [&](std::size_t at, const std::string& s) { std::memcpy(b.data() + at, s.data(), std::min<std::size_t>(s.size(), 32)); };
    text(0x16, h.name);
    text(0x36, h.author);
    text(0x56, h.released);
    if (h.version >= 2) {
        be16(0x76, h.flags);
        b[0x7A] = h.secondSid;
        b[0x7B] = h.thirdSid;
    }
    if (load == 0) {
        b.push_back(0x00);
        b.push_back(0x10);
    }
    b.insert(b.end(), h.code.begin(), h.code.end());
    return b;
}

}  // namespace tolvar::test_support
