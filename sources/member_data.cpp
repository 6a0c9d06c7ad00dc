#include "sources/member_data.h"

#include <lzma.h>
#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <memory>

#include "sources/compression_method.h"
#include "sources/extraction_target.h"

namespace {

struct ZipFileCloser {
    void operator()(zip_file_t* file) const { zip_fclose(file); }
};
using ZipFile = std::unique_ptr<zip_file_t, ZipFileCloser>;

const std::string crc_mismatch = "CRC-32が一致しません（データが壊れています）";
const std::string size_mismatch = "展開したサイズが記録と一致しません（データが壊れています）";

std::string read_failure(zip_error_t* error) {
    switch (zip_error_code_zip(error)) {
    case ZIP_ER_CRC:
        return crc_mismatch;
    case ZIP_ER_COMPRESSED_DATA:
    case ZIP_ER_INCONS:
        return std::string("データが壊れています（") + zip_error_strerror(error) + "）";
    default:
        return std::string("データを読み取れません（") + zip_error_strerror(error) + "）";
    }
}

std::optional<std::string> emit(int out, const char* data, std::size_t size) {
    return out < 0 ? std::nullopt : write_all(out, data, size);
}

// How much to ask for next: one byte beyond the recorded size, to notice data that
// runs past it without reading more of it.
std::size_t next_request(std::uint64_t remaining, std::size_t buffer_size) {
    return remaining >= buffer_size ? buffer_size : static_cast<std::size_t>(remaining) + 1;
}

// libzip decodes and, on reaching the end of the data, checks the CRC-32.
std::optional<std::string> copy_decoded(zip_t* archive, zip_uint64_t index, const CentralEntry& entry,
                                        int out, std::vector<char>& buffer) {
    ZipFile file(zip_fopen_index(archive, index, 0));
    if (!file) {
        return read_failure(zip_get_error(archive));
    }
    std::uint64_t total = 0;
    while (true) {
        const std::uint64_t remaining = entry.size - total;
        const zip_int64_t n = zip_fread(file.get(), buffer.data(), next_request(remaining, buffer.size()));
        if (n < 0) {
            return read_failure(zip_file_get_error(file.get()));
        }
        if (n == 0) {
            break;
        }
        if (static_cast<std::uint64_t>(n) > remaining) {
            return size_mismatch;
        }
        total += static_cast<std::uint64_t>(n);
        if (auto failure = emit(out, buffer.data(), static_cast<std::size_t>(n))) {
            return failure;
        }
    }
    if (total != entry.size) {
        return size_mismatch;
    }
    return std::nullopt;
}

// The compressed data of a member, read in chunks.
class RawReader {
public:
    explicit RawReader(zip_file_t* file) : file_(file), chunk_(256 * 1024) {}

    // Reads the next chunk into `data`/`size`; false on a read failure, with `failure` set.
    bool next(const std::uint8_t*& data, std::size_t& size, std::string& failure) {
        const zip_int64_t n = zip_fread(file_, chunk_.data(), chunk_.size());
        if (n < 0) {
            failure = read_failure(zip_file_get_error(file_));
            return false;
        }
        data = chunk_.data();
        size = static_cast<std::size_t>(n);
        return true;
    }

    // Fills `out` with exactly `size` bytes of the stream's beginning.
    bool read_exactly(std::uint8_t* out, std::size_t size, std::string& failure) {
        std::size_t done = 0;
        while (done < size) {
            const zip_int64_t n = zip_fread(file_, out + done, size - done);
            if (n < 0) {
                failure = read_failure(zip_file_get_error(file_));
                return false;
            }
            if (n == 0) {
                failure = "LZMAデータが途中で終わっています（データが壊れています）";
                return false;
            }
            done += static_cast<std::size_t>(n);
        }
        return true;
    }

private:
    zip_file_t* file_;
    std::vector<std::uint8_t> chunk_;
};

struct LzmaStreamEnder {
    void operator()(lzma_stream* stream) const { lzma_end(stream); }
};

// A ZIP LZMA member: a 2-byte version, the 2-byte size of the properties (5), the LZMA1
// properties, then a raw LZMA1 stream with or without an end marker (bit 1 of the flags
// says which). libzip cannot decode it, so it is read raw and decoded with liblzma; the
// size comes from the directory, which also makes the end marker optional.
std::optional<std::string> copy_lzma(zip_t* archive, zip_uint64_t index, const CentralEntry& entry,
                                     int out, std::vector<char>& buffer) {
    ZipFile file(zip_fopen_index(archive, index, ZIP_FL_COMPRESSED));
    if (!file) {
        return read_failure(zip_get_error(archive));
    }
    RawReader reader(file.get());
    std::string failure;
    std::uint8_t header[9];
    if (!reader.read_exactly(header, sizeof header, failure)) {
        return failure;
    }
    if (header[2] != 5 || header[3] != 0) {
        return "LZMAデータの見出しが壊れています";
    }
    lzma_filter filters[2] = {{LZMA_FILTER_LZMA1EXT, nullptr}, {LZMA_VLI_UNKNOWN, nullptr}};
    if (lzma_properties_decode(&filters[0], nullptr, header + 4, 5) != LZMA_OK) {
        return "LZMAデータの設定が壊れています";
    }
    std::unique_ptr<lzma_options_lzma, decltype(&std::free)> options(
        static_cast<lzma_options_lzma*>(filters[0].options), &std::free);
    options->ext_flags = LZMA_LZMA1EXT_ALLOW_EOPM;
    lzma_set_ext_size(*options, entry.size);
    // No match reaches further back than the data decoded so far, so a dictionary larger
    // than the member itself is never used; a hostile header must not make us reserve it.
    const std::uint64_t needed = std::max<std::uint64_t>(entry.size, LZMA_DICT_SIZE_MIN);
    if (options->dict_size > needed) {
        options->dict_size = static_cast<std::uint32_t>(needed);
    }

    lzma_stream stream = LZMA_STREAM_INIT;
    if (lzma_raw_decoder(&stream, filters) != LZMA_OK) {
        return "LZMAデータを展開できません";
    }
    std::unique_ptr<lzma_stream, LzmaStreamEnder> stream_owner(&stream);

    auto* output = reinterpret_cast<std::uint8_t*>(buffer.data());
    std::uint64_t total = 0;
    uLong crc = crc32(0L, Z_NULL, 0);
    lzma_action action = LZMA_RUN;
    lzma_ret status = LZMA_OK;
    while (status == LZMA_OK) {
        if (stream.avail_in == 0 && action == LZMA_RUN) {
            if (!reader.next(stream.next_in, stream.avail_in, failure)) {
                return failure;
            }
            if (stream.avail_in == 0) {
                action = LZMA_FINISH;
            }
        }
        stream.next_out = output;
        stream.avail_out = buffer.size();
        status = lzma_code(&stream, action);
        const std::size_t produced = buffer.size() - stream.avail_out;
        if (status != LZMA_OK && status != LZMA_STREAM_END) {
            return status == LZMA_BUF_ERROR
                       ? "LZMAデータが途中で終わっています（データが壊れています）"
                       : "LZMAデータが壊れています";
        }
        crc = crc32_z(crc, output, produced);
        total += produced;
        if (auto write_failure = emit(out, buffer.data(), produced)) {
            return write_failure;
        }
    }
    if (total != entry.size) {
        return size_mismatch;
    }
    if (crc != entry.crc) {
        return crc_mismatch;
    }
    return std::nullopt;
}

}  // namespace

bool is_supported_method(std::uint16_t method) {
    return method == zip_method_stored || method == zip_method_deflate ||
           method == zip_method_bzip2 || method == zip_method_lzma;
}

std::optional<std::string> copy_member_data(zip_t* archive, zip_uint64_t index,
                                            const CentralEntry& entry, int out,
                                            std::vector<char>& buffer) {
    if (entry.method == zip_method_lzma) {
        return copy_lzma(archive, index, entry, out, buffer);
    }
    return copy_decoded(archive, index, entry, out, buffer);
}
