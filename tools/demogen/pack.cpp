// Containers of the import sets and the corpus: gzip members (VGZ), 7z archives through
// libarchive and small PNG pictures. Plain functions, no shared state; any thread.

#include "internal.h"

#include <archive.h>
#include <archive_entry.h>
#include <locale.h>
#include <zlib.h>

#include <memory>
#include <stdexcept>

namespace demogen {
namespace {

void putBe32(Bytes& b, std::uint32_t v) {
    for (int i = 3; i >= 0; --i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// A PNG chunk: length, type, data, CRC over type and data.
void pngChunk(Bytes& out, const char* type, const Bytes& data) {
    putBe32(out, static_cast<std::uint32_t>(data.size()));
    const std::size_t typeAt = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    const uLong crc = crc32(crc32(0, nullptr, 0), out.data() + typeAt, static_cast<uInt>(out.size() - typeAt));
    putBe32(out, static_cast<std::uint32_t>(crc));
}

la_ssize_t appendToBytes(struct archive*, void* client, const void* buffer, size_t length) {
    auto* out = static_cast<Bytes*>(client);
    const auto* p = static_cast<const std::uint8_t*>(buffer);
    out->insert(out->end(), p, p + length);
    return static_cast<la_ssize_t>(length);
}

// libarchive turns names into the 7z header's UTF-16 through the calling thread's locale:
// under "C" a Japanese name would be dropped. This thread uses a UTF-8 locale while it
// writes, without touching the process-wide one other threads read.
class Utf8ThreadLocale {
public:
    Utf8ThreadLocale() {
        for (const char* name : {"C.UTF-8", "C.utf8", "en_US.UTF-8"}) {
            locale_ = newlocale(LC_CTYPE_MASK, name, static_cast<locale_t>(0));
            if (locale_) break;
        }
        if (!locale_) throw std::runtime_error("7z: no UTF-8 locale to write names with");
        previous_ = uselocale(locale_);
    }
    ~Utf8ThreadLocale() {
        uselocale(previous_);
        freelocale(locale_);
    }
    Utf8ThreadLocale(const Utf8ThreadLocale&) = delete;
    Utf8ThreadLocale& operator=(const Utf8ThreadLocale&) = delete;

private:
    locale_t locale_ = static_cast<locale_t>(0);
    locale_t previous_ = static_cast<locale_t>(0);
};

}  // namespace

Bytes gzip(const Bytes& data, int level) {
    z_stream z{};
    // 15 + 16: a gzip wrapper. zlib writes mtime 0 and a fixed OS byte: same bytes every run.
    if (deflateInit2(&z, level, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::runtime_error("gzip: cannot start zlib");
    Bytes out(deflateBound(&z, static_cast<uLong>(data.size())) + 32);
    z.next_in = const_cast<Bytef*>(data.data());
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    const int r = deflate(&z, Z_FINISH);
    deflateEnd(&z);
    if (r != Z_STREAM_END) throw std::runtime_error("gzip: deflate failed");
    out.resize(z.total_out);
    return out;
}

DeflatedPiece deflatePiece(const std::uint8_t* data, std::size_t size, int level, bool last) {
    z_stream z{};
    if (deflateInit2(&z, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::runtime_error("deflate: cannot start zlib");
    DeflatedPiece piece;
    piece.data.resize(deflateBound(&z, static_cast<uLong>(size)) + 16);
    z.next_in = const_cast<Bytef*>(data);
    z.avail_in = static_cast<uInt>(size);
    z.next_out = piece.data.data();
    z.avail_out = static_cast<uInt>(piece.data.size());
    // A full flush ends on a byte boundary with no references back: pieces join in any order.
    const int r = deflate(&z, last ? Z_FINISH : Z_FULL_FLUSH);
    deflateEnd(&z);
    if (r != (last ? Z_STREAM_END : Z_OK) || z.avail_in != 0) throw std::runtime_error("deflate failed");
    piece.data.resize(z.total_out);
    piece.crc = static_cast<std::uint32_t>(crc32(crc32(0, nullptr, 0), data, static_cast<uInt>(size)));
    piece.rawSize = size;
    return piece;
}

Bytes make7z(const std::vector<ZipEntry>& entries, const char* compression) {
    const Utf8ThreadLocale utf8;
    std::unique_ptr<struct archive, decltype(&archive_write_free)> a(archive_write_new(), &archive_write_free);
    if (!a) throw std::runtime_error("7z: out of memory");
    auto fail = [&](const std::string& what) {
        const char* msg = archive_error_string(a.get());
        throw std::runtime_error("7z: " + what + ": " + (msg ? msg : "unknown error"));
    };
    Bytes out;
    if (archive_write_set_format_7zip(a.get()) != ARCHIVE_OK) fail("format");
    if (compression && archive_write_set_format_option(a.get(), "7zip", "compression", compression) != ARCHIVE_OK)
        fail(std::string("compression ") + compression);
    // No padding of the last block: the archive ends where its data ends.
    archive_write_set_bytes_in_last_block(a.get(), 1);
    if (archive_write_open2(a.get(), &out, nullptr, &appendToBytes, nullptr, nullptr) != ARCHIVE_OK) fail("open");
    for (const ZipEntry& e : entries) {
        std::unique_ptr<archive_entry, decltype(&archive_entry_free)> entry(archive_entry_new(), &archive_entry_free);
        archive_entry_set_pathname_utf8(entry.get(), e.name.c_str());
        archive_entry_set_filetype(entry.get(), AE_IFREG);
        archive_entry_set_perm(entry.get(), 0644);
        archive_entry_set_size(entry.get(), static_cast<la_int64_t>(e.data.size()));
        // Fixed times, as in the zip archives: same input, same bytes.
        archive_entry_set_mtime(entry.get(), 631195200, 0);  // 1990-01-01 12:00 UTC
        if (archive_write_header(a.get(), entry.get()) != ARCHIVE_OK) fail("add " + e.name);
        if (!e.data.empty() &&
            archive_write_data(a.get(), e.data.data(), e.data.size()) != static_cast<la_ssize_t>(e.data.size()))
            fail("write " + e.name);
    }
    if (archive_write_close(a.get()) != ARCHIVE_OK) fail("close");
    return out;
}

Bytes makePng(int width, int height, std::uint32_t seed) {
    if (width <= 0 || height <= 0 || width > 4096 || height > 4096) throw std::invalid_argument("png: bad size");
    // A diagonal two-colour gradient with a few bands: enough to look like a cover thumbnail.
    const int r0 = 40 + seed % 160, g0 = 30 + (seed >> 8) % 160, b0 = 60 + (seed >> 16) % 160;
    Bytes raw;
    raw.reserve(static_cast<std::size_t>(height) * (1 + 3 * width));
    for (int y = 0; y < height; ++y) {
        raw.push_back(0);  // filter: none
        for (int x = 0; x < width; ++x) {
            const int t = (x + y) * 255 / (width + height);
            const bool band = ((x * 3 + y) / 8 + seed) % 5 == 0;
            raw.push_back(static_cast<std::uint8_t>((r0 + t) / 2 + (band ? 40 : 0)));
            raw.push_back(static_cast<std::uint8_t>((g0 + 255 - t) / 2));
            raw.push_back(static_cast<std::uint8_t>((b0 + t / 2) / 2 + (band ? 30 : 0)));
        }
    }
    uLongf packedSize = compressBound(static_cast<uLong>(raw.size()));
    Bytes packed(packedSize);
    if (compress2(packed.data(), &packedSize, raw.data(), static_cast<uLong>(raw.size()), 9) != Z_OK)
        throw std::runtime_error("png: compress failed");
    packed.resize(packedSize);

    Bytes out{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    Bytes ihdr;
    putBe32(ihdr, static_cast<std::uint32_t>(width));
    putBe32(ihdr, static_cast<std::uint32_t>(height));
    ihdr.insert(ihdr.end(), {8, 2, 0, 0, 0});  // 8-bit RGB, deflate, adaptive filters, no interlace
    pngChunk(out, "IHDR", ihdr);
    pngChunk(out, "IDAT", packed);
    pngChunk(out, "IEND", {});
    return out;
}

}  // namespace demogen
