// Thread contract: see romset.h. Zip sets through libzip, read in memory.
#include "romset_kinds.h"

#include <zip.h>

namespace tolvar::engine::detail {
namespace {

std::string zipErrorText(zip_error_t* err) {
    std::string text = zip_error_strerror(err);
    zip_error_fini(err);
    return text;
}

class ZipSet final : public RomSet {
public:
    ZipSet(zip* z, Bytes bytes, std::string label, const SetLimits& limits)
        : zip_(z), bytes_(std::move(bytes)), label_(std::move(label)) {
        limits_ = limits;
        zip_int64_t n = zip_get_num_entries(zip_, 0);
        names_.reserve(static_cast<std::size_t>(n > 0 ? n : 0));
        for (zip_int64_t i = 0; i < n; ++i) {
            const char* name = zip_get_name(zip_, static_cast<zip_uint64_t>(i), 0);
            names_.emplace_back(name ? name : "");  // keeps positions equal to libzip's indexes
        }
    }
    ~ZipSet() override { zip_discard(zip_); }
    Kind kind() const override { return Kind::Zip; }

    std::int64_t statedSize(long long index) const override {
        zip_stat_t st;
        zip_stat_init(&st);
        if (index < 0 || zip_stat_index(zip_, static_cast<zip_uint64_t>(index), 0, &st) != 0 ||
            !(st.valid & ZIP_STAT_SIZE) || st.size > static_cast<zip_uint64_t>(INT64_MAX))
            return -1;
        return static_cast<std::int64_t>(st.size);
    }

    bool read(long long index, Bytes& out, std::string& error) const override {
        out.clear();
        zip_stat_t st;
        zip_stat_init(&st);
        if (index < 0 || zip_stat_index(zip_, static_cast<zip_uint64_t>(index), 0, &st) != 0 ||
            !(st.valid & ZIP_STAT_SIZE)) {
            error = "cannot read the archive's directory";
            return false;
        }
        std::string name = (st.valid & ZIP_STAT_NAME) && st.name ? st.name : "?";
        if (st.size > kMaxEntryBytes) {
            error = name + " is larger than 64 MiB";
            return false;
        }
        // Each entry inflates to its stated size at most (the reads below stop there), so
        // the cap is checked before any of it is unpacked.
        if (!inflate(st.size, label_, error)) return false;
        zip_file_t* f = zip_fopen_index(zip_, static_cast<zip_uint64_t>(index), 0);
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

private:
    zip* zip_;
    Bytes bytes_;  // keeps an in-memory source alive
    std::string label_;
};

}  // namespace

std::unique_ptr<RomSet> openZip(Source source, const std::string& label, const SetLimits& limits, std::string& error) {
    if (!source.inMemory) {
        int code = 0;
        zip* z = zip_fdopen(source.fd.get(), 0, &code);
        if (!z) {
            zip_error_t err;
            zip_error_init_with_code(&err, code);
            error = label + ": " + zipErrorText(&err);
            return nullptr;  // the descriptor stays ours and closes with `source`
        }
        source.fd.release();  // libzip closes it now
        return std::make_unique<ZipSet>(z, Bytes{}, label, limits);
    }
    zip_error_t err;
    zip_error_init(&err);
    zip_source_t* src = zip_source_buffer_create(source.bytes.data(), source.bytes.size(), 0, &err);
    if (!src) {
        error = label + ": " + zipErrorText(&err);
        return nullptr;
    }
    zip* z = zip_open_from_source(src, ZIP_RDONLY, &err);
    if (!z) {
        zip_source_free(src);
        error = label + ": " + zipErrorText(&err);
        return nullptr;
    }
    zip_error_fini(&err);
    return std::make_unique<ZipSet>(z, std::move(source.bytes), label, limits);
}

}  // namespace tolvar::engine::detail
