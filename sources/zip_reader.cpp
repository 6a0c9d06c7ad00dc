#include "sources/zip_reader.h"

#include <lzma.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <utility>

#include "platform/files.h"
#include "sources/extraction_target.h"
#include "sources/zip_extraction.h"

// Opening.

namespace {

std::string describe_open_failure(int code) {
    zip_error_t error;
    zip_error_init_with_code(&error, code);
    const std::string reader_text = zip_error_strerror(&error);
    zip_error_fini(&error);
    switch (code) {
    case ZIP_ER_NOZIP: return "ZIPファイルではないか、壊れています（" + reader_text + "）";
    case ZIP_ER_INCONS: return "ZIPファイルが壊れています（" + reader_text + "）";
    case ZIP_ER_EOF: return "ZIPファイルが途中で終わっています（" + reader_text + "）";
    case ZIP_ER_MULTIDISK:
        return "複数に分割されたZIPファイルには対応していません（" + reader_text + "）";
    default: return "ZIPファイルを読み取れません（" + reader_text + "）";
    }
}

ZipArchive open_copy(const platform::OpenFile& file, int flags, int& code) {
    const auto copy = file.duplicate_descriptor();
    if (!copy) {
        code = ZIP_ER_OPEN;
        return nullptr;
    }
    // On success libzip owns the copy; on failure it leaves it to us.
    ZipArchive archive(zip_fdopen(*copy, flags, &code));
    if (!archive) {
        platform::close_descriptor(*copy);
    }
    return archive;
}

}  // namespace

Result<ZipArchive> open_zip_archive(const platform::OpenFile& file) {
    int code = ZIP_ER_OK;
    ZipArchive archive = open_copy(file, ZIP_RDONLY, code);
    if (!archive) {
        return Failure{describe_open_failure(code)};
    }
    return archive;
}

// Compression methods and member data.

namespace {

// The compression method numbers that extraction handles itself.
constexpr std::uint16_t zip_method_stored = 0;
constexpr std::uint16_t zip_method_deflate = 8;
constexpr std::uint16_t zip_method_bzip2 = 12;
constexpr std::uint16_t zip_method_lzma = 14;

using ZipFile = Handle<zip_fclose>;

const std::string crc_mismatch = "CRC-32が一致しません（データが壊れています）";
const std::string size_mismatch = "展開したサイズが記録と一致しません（データが壊れています）";

std::string read_failure(zip_error_t* error) {
    switch (zip_error_code_zip(error)) {
    case ZIP_ER_CRC: return crc_mismatch;
    case ZIP_ER_WRONGPASSWD: return std::string(zip_password_wrong_text);
    case ZIP_ER_COMPRESSED_DATA:
    case ZIP_ER_INCONS:
        return std::string("データが壊れています（") + zip_error_strerror(error) + "）";
    default: return std::string("データを読み取れません（") + zip_error_strerror(error) + "）";
    }
}

Result<> emit(int out, const char* data, std::size_t size) {
    if (out < 0) {
        return {};
    }
    return write_all(out, data, size);
}

// How much to ask for next: one byte beyond the recorded size, to notice data that
// runs past it without reading more of it.
std::size_t next_request(std::uint64_t remaining, std::size_t buffer_size) {
    return remaining >= buffer_size ? buffer_size : static_cast<std::size_t>(remaining) + 1;
}

// libzip decodes and, on reaching the end of the data, checks the CRC-32.
Result<> copy_decoded(zip_t* archive, zip_uint64_t index, const CentralEntry& entry,
                      const char* password, int out, std::vector<char>& buffer) {
    ZipFile file(zip_fopen_index_encrypted(archive, index, 0, password));
    if (!file) {
        return Failure{read_failure(zip_get_error(archive))};
    }
    std::uint64_t total = 0;
    while (true) {
        const std::uint64_t remaining = entry.size - total;
        const zip_int64_t n =
            zip_fread(file.get(), buffer.data(), next_request(remaining, buffer.size()));
        if (n < 0) {
            return Failure{read_failure(zip_file_get_error(file.get()))};
        }
        if (n == 0) {
            break;
        }
        if (static_cast<std::uint64_t>(n) > remaining) {
            return Failure{size_mismatch};
        }
        total += static_cast<std::uint64_t>(n);
        if (auto written = emit(out, buffer.data(), static_cast<std::size_t>(n)); !written) {
            return written;
        }
    }
    if (total != entry.size) {
        return Failure{size_mismatch};
    }
    return {};
}

// The compressed data of a member, read in chunks.
class RawReader {
public:
    explicit RawReader(zip_file_t* file) : file_(file), chunk_(256 * 1024) {}

    // Reads the next chunk into `data`/`size`.
    Result<> next(const std::uint8_t*& data, std::size_t& size) {
        const zip_int64_t n = zip_fread(file_, chunk_.data(), chunk_.size());
        if (n < 0) {
            return Failure{read_failure(zip_file_get_error(file_))};
        }
        data = chunk_.data();
        size = static_cast<std::size_t>(n);
        return {};
    }

    // Fills `out` with exactly `size` bytes of the stream's beginning.
    Result<> read_exactly(std::uint8_t* out, std::size_t size) {
        std::size_t done = 0;
        while (done < size) {
            const zip_int64_t n = zip_fread(file_, out + done, size - done);
            if (n < 0) {
                return Failure{read_failure(zip_file_get_error(file_))};
            }
            if (n == 0) {
                return Failure{"LZMAデータが途中で終わっています（データが壊れています）"};
            }
            done += static_cast<std::size_t>(n);
        }
        return {};
    }

private:
    zip_file_t* file_;
    std::vector<std::uint8_t> chunk_;
};

// A ZIP LZMA member: a 2-byte version, the 2-byte size of the properties (5), the LZMA1
// properties, then a raw LZMA1 stream with or without an end marker (bit 1 of the flags
// says which). libzip cannot decode it, so it is read raw and decoded with liblzma; the
// size comes from the directory, which also makes the end marker optional.
Result<> copy_lzma(zip_t* archive, zip_uint64_t index, const CentralEntry& entry,
                   const char* password, int out, std::vector<char>& buffer) {
    ZipFile file(zip_fopen_index_encrypted(archive, index, ZIP_FL_COMPRESSED, password));
    if (!file) {
        return Failure{read_failure(zip_get_error(archive))};
    }
    RawReader reader(file.get());
    std::uint8_t header[9];
    if (auto read = reader.read_exactly(header, sizeof header); !read) {
        return read;
    }
    if (header[2] != 5 || header[3] != 0) {
        return Failure{"LZMAデータの見出しが壊れています"};
    }
    lzma_filter filters[2] = {{LZMA_FILTER_LZMA1EXT, nullptr}, {LZMA_VLI_UNKNOWN, nullptr}};
    if (lzma_properties_decode(&filters[0], nullptr, header + 4, 5) != LZMA_OK) {
        return Failure{"LZMAデータの設定が壊れています"};
    }
    const Handle<std::free, lzma_options_lzma> options(
        static_cast<lzma_options_lzma*>(filters[0].options));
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
        return Failure{"LZMAデータを展開できません"};
    }
    const Handle<lzma_end> stream_owner(&stream);

    auto* output = reinterpret_cast<std::uint8_t*>(buffer.data());
    std::uint64_t total = 0;
    uLong crc = crc32(0L, Z_NULL, 0);
    lzma_action action = LZMA_RUN;
    lzma_ret status = LZMA_OK;
    while (status == LZMA_OK) {
        if (stream.avail_in == 0 && action == LZMA_RUN) {
            if (auto read = reader.next(stream.next_in, stream.avail_in); !read) {
                return read;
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
            return Failure{status == LZMA_BUF_ERROR
                               ? "LZMAデータが途中で終わっています（データが壊れています）"
                               : "LZMAデータが壊れています"};
        }
        crc = crc32_z(crc, output, produced);
        total += produced;
        if (auto written = emit(out, buffer.data(), produced); !written) {
            return written;
        }
    }
    if (total != entry.size) {
        return Failure{size_mismatch};
    }
    if (crc != entry.crc) {
        return Failure{crc_mismatch};
    }
    return {};
}

}  // namespace

std::string compression_method_name(std::uint16_t method) {
    static constexpr std::array<std::pair<std::uint16_t, const char*>, 22> names{{
        {0, "Stored"},
        {1, "Shrink"},
        {2, "Reduce"},
        {3, "Reduce"},
        {4, "Reduce"},
        {5, "Reduce"},
        {6, "Implode"},
        {8, "Deflate"},
        {9, "Deflate64"},
        {10, "PKWARE DCL Implode"},
        {12, "bzip2"},
        {14, "LZMA"},
        {16, "IBM z/OS CMPSC"},
        {18, "IBM TERSE"},
        {19, "IBM LZ77"},
        {20, "Zstandard"},
        {93, "Zstandard"},
        {94, "MP3"},
        {95, "xz"},
        {96, "JPEG"},
        {97, "WavPack"},
        {98, "PPMd"},
    }};
    for (const auto& [number, name] : names) {
        if (number == method) {
            return name;
        }
    }
    return "不明な方式";
}

bool is_supported_method(std::uint16_t method) {
    return method == zip_method_stored || method == zip_method_deflate ||
           method == zip_method_bzip2 || method == zip_method_lzma;
}

std::optional<MemberCoding> member_coding(zip_t* archive, zip_uint64_t index,
                                          const CentralEntry& entry) {
    zip_stat_t stat;
    zip_stat_init(&stat);
    constexpr zip_uint64_t needed = ZIP_STAT_ENCRYPTION_METHOD | ZIP_STAT_COMP_METHOD;
    if (zip_stat_index(archive, index, 0, &stat) != 0 || (stat.valid & needed) != needed) {
        return std::nullopt;
    }
    // A member flagged encrypted that libzip reads as plain would be written as it is stored.
    constexpr std::uint16_t flag_encrypted = 0x0001;
    if ((entry.flags & flag_encrypted) != 0 && stat.encryption_method == ZIP_EM_NONE) {
        return std::nullopt;
    }
    return MemberCoding{stat.encryption_method, stat.comp_method};
}

bool is_wrong_password(zip_t* archive, zip_uint64_t index, const char* password) {
    ZipFile file(zip_fopen_index_encrypted(archive, index, 0, password));
    return !file && zip_error_code_zip(zip_get_error(archive)) == ZIP_ER_WRONGPASSWD;
}

Result<> copy_member_data(zip_t* archive, zip_uint64_t index, const CentralEntry& entry,
                          std::uint16_t method, const char* password, int out,
                          std::vector<char>& buffer) {
    if (method == zip_method_lzma) {
        return copy_lzma(archive, index, entry, password, out, buffer);
    }
    return copy_decoded(archive, index, entry, password, out, buffer);
}
