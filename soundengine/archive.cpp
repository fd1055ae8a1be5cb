#include "archive.h"

#include <zip.h>

#include <strings.h>

namespace tolvar::engine {

Archive::Archive(zip* z, Bytes bytes) : zip_(z), bytes_(std::move(bytes)) {}

Archive::~Archive() {
    if (zip_) zip_discard(zip_);
}

static std::string zipErrorText(zip_error_t* err) {
    std::string text = zip_error_strerror(err);
    zip_error_fini(err);
    return text;
}

std::unique_ptr<Archive> Archive::openFile(const std::string& path, std::string& error) {
    int code = 0;
    zip* z = zip_open(path.c_str(), ZIP_RDONLY, &code);
    if (!z) {
        zip_error_t err;
        zip_error_init_with_code(&err, code);
        error = path + ": " + zipErrorText(&err);
        return nullptr;
    }
    return std::unique_ptr<Archive>(new Archive(z, {}));
}

std::unique_ptr<Archive> Archive::openBytes(Bytes bytes, std::string& error) {
    zip_error_t err;
    zip_error_init(&err);
    zip_source_t* src = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &err);
    if (!src) {
        error = zipErrorText(&err);
        return nullptr;
    }
    zip* z = zip_open_from_source(src, ZIP_RDONLY, &err);
    if (!z) {
        zip_source_free(src);
        error = zipErrorText(&err);
        return nullptr;
    }
    zip_error_fini(&err);
    return std::unique_ptr<Archive>(new Archive(z, std::move(bytes)));
}

long long Archive::find(const std::string& name) const {
    zip_int64_t exact = zip_name_locate(zip_, name.c_str(), 0);
    if (exact >= 0) return exact;
    return zip_name_locate(zip_, name.c_str(), ZIP_FL_NOCASE);
}

bool Archive::read(long long index, Bytes& out, std::string& error) const {
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(zip_, index, 0, &st) != 0 || !(st.valid & ZIP_STAT_SIZE)) {
        error = "cannot read the archive's directory";
        return false;
    }
    std::string name = (st.valid & ZIP_STAT_NAME) && st.name ? st.name : "?";
    if (st.size > kMaxEntryBytes) {
        error = name + " is larger than 64 MiB";
        return false;
    }
    zip_file_t* f = zip_fopen_index(zip_, index, 0);
    if (!f) {
        error = name + ": " + zip_strerror(zip_);
        return false;
    }
    out.assign(st.size, 0);
    zip_uint64_t got = 0;
    while (got < st.size) {
        zip_int64_t n = zip_fread(f, out.data() + got, st.size - got);
        if (n <= 0) break;
        got += static_cast<zip_uint64_t>(n);
    }
    // One more read reaches the end of the stream, where libzip checks the CRC.
    std::uint8_t extra;
    zip_int64_t tail = got == st.size ? zip_fread(f, &extra, 1) : -1;
    bool ok = got == st.size && tail == 0;
    if (!ok) error = name + ": damaged entry (" + zip_file_strerror(f) + ")";
    zip_fclose(f);
    if (!ok) out.clear();
    return ok;
}

std::vector<std::string> Archive::names() const {
    std::vector<std::string> result;
    zip_int64_t n = zip_get_num_entries(zip_, 0);
    for (zip_int64_t i = 0; i < n; ++i) {
        const char* name = zip_get_name(zip_, i, 0);
        if (name) result.emplace_back(name);
    }
    return result;
}

}  // namespace tolvar::engine
