// Zip archives in memory (libzip, and stored ones written by hand for names libzip refuses)
// and file writing. Plain functions, any thread.
#include "demogen.h"

#include <zip.h>
#include <zlib.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>

namespace demogen {
namespace {

// Every entry carries 1990-01-01 12:00, so archives do not depend on when they were made.
// Zip stores local time; going through mktime gives the same stored date in any time zone.
time_t entryTime() {
    std::tm tm{};
    tm.tm_year = 90;
    tm.tm_mon = 0;
    tm.tm_mday = 1;
    tm.tm_hour = 12;
    tm.tm_isdst = -1;
    return std::mktime(&tm);
}

[[noreturn]] void zipFail(const std::string& what, zip_error_t* error) {
    std::string message = "zip: " + what + ": " + zip_error_strerror(error);
    zip_error_fini(error);
    throw std::runtime_error(message);
}

}  // namespace

Bytes makeZip(const std::vector<ZipEntry>& entries) {
    // libzip deletes an archive left empty instead of writing one; an empty zip is just
    // its end-of-central-directory record.
    if (entries.empty()) {
        Bytes empty(22, 0);
        empty[0] = 'P';
        empty[1] = 'K';
        empty[2] = 5;
        empty[3] = 6;
        return empty;
    }
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* buffer = zip_source_buffer_create(nullptr, 0, 0, &error);
    if (!buffer) zipFail("buffer", &error);
    // The archive frees the source on close; keep it to read the result back.
    zip_source_keep(buffer);
    std::unique_ptr<zip_source_t, decltype(&zip_source_free)> holder(buffer, &zip_source_free);

    zip_t* archive = zip_open_from_source(buffer, ZIP_TRUNCATE, &error);
    if (!archive) zipFail("open", &error);
    for (const ZipEntry& e : entries) {
        zip_source_t* data = zip_source_buffer(archive, e.data.data(), e.data.size(), 0);
        zip_int64_t index = data ? zip_file_add(archive, e.name.c_str(), data, ZIP_FL_ENC_UTF_8) : -1;
        if (index < 0) {
            if (data) zip_source_free(data);
            std::string message = "zip: add " + e.name + ": " + zip_strerror(archive);
            zip_discard(archive);
            throw std::runtime_error(message);
        }
        if (zip_set_file_compression(archive, index, e.store ? ZIP_CM_STORE : ZIP_CM_DEFLATE, e.store ? 0 : 9) != 0 ||
            zip_file_set_mtime(archive, index, entryTime(), 0) != 0) {
            std::string message = "zip: " + e.name + ": " + zip_strerror(archive);
            zip_discard(archive);
            throw std::runtime_error(message);
        }
    }
    if (zip_close(archive) != 0) {
        std::string message = std::string("zip: close: ") + zip_strerror(archive);
        zip_discard(archive);
        throw std::runtime_error(message);
    }

    zip_stat_t st;
    if (zip_source_stat(buffer, &st) != 0 || zip_source_open(buffer) != 0)
        throw std::runtime_error(std::string("zip: read back: ") + zip_error_strerror(zip_source_error(buffer)));
    Bytes out(st.size);
    zip_int64_t got = zip_source_read(buffer, out.data(), out.size());
    zip_source_close(buffer);
    if (got < 0 || static_cast<zip_uint64_t>(got) != st.size) throw std::runtime_error("zip: short read back");
    return out;
}

Bytes makeRawNameZip(const std::vector<ZipEntry>& entries) {
    Bytes out, central;
    auto put = [](Bytes& b, std::uint32_t v, int bytes) {
        for (int i = 0; i < bytes; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    };
    for (const ZipEntry& e : entries) {
        const auto offset = static_cast<std::uint32_t>(out.size());
        const auto crc = static_cast<std::uint32_t>(crc32(0, e.data.data(), static_cast<uInt>(e.data.size())));
        const auto size = static_cast<std::uint32_t>(e.data.size());
        const auto nameLength = static_cast<std::uint32_t>(e.name.size());
        // Local header: version 2.0, no flags, stored, no time, the sizes and the name.
        put(out, 0x04034b50, 4), put(out, 20, 2), put(out, 0, 2), put(out, 0, 2), put(out, 0, 4);
        put(out, crc, 4), put(out, size, 4), put(out, size, 4), put(out, nameLength, 2), put(out, 0, 2);
        out.insert(out.end(), e.name.begin(), e.name.end());
        out.insert(out.end(), e.data.begin(), e.data.end());
        put(central, 0x02014b50, 4), put(central, 20, 2), put(central, 20, 2), put(central, 0, 2);
        put(central, 0, 2), put(central, 0, 4), put(central, crc, 4), put(central, size, 4), put(central, size, 4);
        put(central, nameLength, 2), put(central, 0, 2), put(central, 0, 2), put(central, 0, 2), put(central, 0, 2);
        put(central, 0, 4), put(central, offset, 4);
        central.insert(central.end(), e.name.begin(), e.name.end());
    }
    const auto centralAt = static_cast<std::uint32_t>(out.size());
    const auto count = static_cast<std::uint32_t>(entries.size());
    out.insert(out.end(), central.begin(), central.end());
    put(out, 0x06054b50, 4), put(out, 0, 2), put(out, 0, 2), put(out, count, 2), put(out, count, 2);
    put(out, static_cast<std::uint32_t>(central.size()), 4), put(out, centralAt, 4), put(out, 0, 2);
    return out;
}

void writeFile(const std::string& path, const Bytes& data) {
    std::filesystem::path p(path);
    std::error_code ec;
    if (p.has_parent_path()) {
        std::filesystem::create_directories(p.parent_path(), ec);
        if (ec) throw std::runtime_error("cannot create folder " + p.parent_path().string() + ": " + ec.message());
    }
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    if (!out) throw std::runtime_error("cannot write " + path + ": " + std::strerror(errno));
    out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
    out.close();
    if (!out) throw std::runtime_error("cannot write " + path + ": " + std::strerror(errno));
}

}  // namespace demogen
