/*
 * Parses the end record, central directory and local headers of a ZIP file from its own bytes,
 * opens the same file through libzip, and decodes member names and data. The directory search
 * comes first: it yields the entries against which the layout check and the copying compare what
 * they find. The layout check then needs the directory's offset, because headers and member data
 * must end before it. Copying goes through libzip's decoder, except for LZMA, which is read raw
 * and decoded with liblzma; both routes hold the output to the size in the central entry. Failures
 * come back as text for the user or as an empty optional.
 */
#include "sources/zip_reader.h"

#include <lzma.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <utility>

#include "base/utf8.h"
#include "platform/code_page.h"
#include "platform/files.h"
#include "sources/extraction_target.h"
#include "sources/zip_extraction.h"

// Opening.

namespace {

std::string describe_open_failure(int code) {
    zip_error_t error;
    zip_error_init_with_code(&error, code);
    // The text may belong to the error object, so it is copied into a string before zip_error_fini
    // releases that object.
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

// zip_fdopen takes over the descriptor it is given, so it gets a duplicate and the caller's file
// stays open for the direct reads of headers. When duplicating fails, libzip has not run and has
// set no code, hence ZIP_ER_OPEN is put in by hand for the failure text.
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

// The central directory.

namespace {

// Signatures are compared after little-endian decoding, so the file bytes 50 4B 05 06 appear here
// as 0x06054b50.
constexpr std::uint32_t end_record_signature = 0x06054b50;
constexpr std::uint32_t zip64_locator_signature = 0x07064b50;
constexpr std::uint32_t zip64_end_record_signature = 0x06064b50;
constexpr std::uint32_t central_entry_signature = 0x02014b50;
constexpr std::size_t end_record_size = 22;
constexpr std::size_t zip64_locator_size = 20;
constexpr std::size_t zip64_end_record_size = 56;
constexpr std::size_t central_entry_size = 46;
// The comment length is a 16-bit field, so this bounds how far before the end of the file an end
// record can start.
constexpr std::size_t max_comment_size = 0xFFFF;
constexpr std::uint16_t zip64_field_id = 0x0001;
constexpr std::uint16_t unicode_path_field_id = 0x7075;
// A 32-bit size or offset field filled with this value says that the real 64-bit value stands in
// the Zip64 extra field.
constexpr std::uint32_t size_in_zip64_field = 0xFFFFFFFF;

// Starts at the highest byte and shifts each lower one in: for the bytes 50 4B, value is 0x4B and
// then 0x4B50. The cast to unsigned char keeps bytes from 0x80 up from being sign-extended over
// the bits above them. Nothing is bounds-checked here, so callers make sure that offset + width
// lies within bytes.
std::uint64_t little_endian(std::string_view bytes, std::size_t offset, std::size_t width) {
    std::uint64_t value = 0;
    for (std::size_t i = width; i-- > 0;) {
        value = (value << 8) | static_cast<unsigned char>(bytes[offset + i]);
    }
    return value;
}

std::uint16_t u16(std::string_view bytes, std::size_t offset) {
    return static_cast<std::uint16_t>(little_endian(bytes, offset, 2));
}

std::uint32_t u32(std::string_view bytes, std::size_t offset) {
    return static_cast<std::uint32_t>(little_endian(bytes, offset, 4));
}

std::uint64_t u64(std::string_view bytes, std::size_t offset) {
    return little_endian(bytes, offset, 8);
}

// The entry's raw_name, sizes and offset must be filled in before this call: the name feeds the
// CRC-32 comparison, and the sizes and offset decide which Zip64 values are read. A field that
// runs past the end stops the parsing quietly and keeps what was read so far, unlike
// read_local_extra, which reports it.
void read_extra_fields(std::string_view extra, CentralEntry& entry) {
    std::size_t pos = 0;
    while (pos + 4 <= extra.size()) {
        const std::uint16_t id = u16(extra, pos);
        const std::size_t length = u16(extra, pos + 2);
        pos += 4;
        if (pos + length > extra.size()) {
            return;
        }
        const std::string_view data = extra.substr(pos, length);
        pos += length;
        if (id == unicode_path_field_id) {
            // Set before the field is checked, so it is true even when the path is then rejected.
            // agrees_with_libzip depends on that to skip its name comparison for such entries.
            entry.has_unicode_path_field = true;
            // Version 1, the CRC-32 of the stored name it stands for, then the UTF-8 name.
            // A name changed by a tool that does not know the field no longer matches it.
            if (data.size() >= 5 && data[0] == 1 && !entry.unicode_path &&
                u32(data, 1) == crc32_z(0, reinterpret_cast<const Bytef*>(entry.raw_name.data()),
                                        entry.raw_name.size())) {
                entry.unicode_path = std::string(data.substr(5));
            }
        } else if (id == zip64_field_id) {
            // Only the sizes that the entry's own fields leave out are here, in this order.
            std::size_t field = 0;
            // The position advances just for values that are present. With size and
            // local_header_offset at the marker but compressed_size at 1000, the field holds 16
            // bytes: the size at 0 and the offset at 8. A value that the field is too short to
            // hold keeps the marker as its number.
            if (entry.size == size_in_zip64_field && field + 8 <= data.size()) {
                entry.size = u64(data, field);
                field += 8;
            }
            if (entry.compressed_size == size_in_zip64_field && field + 8 <= data.size()) {
                entry.compressed_size = u64(data, field);
                field += 8;
            }
            if (entry.local_header_offset == size_in_zip64_field && field + 8 <= data.size()) {
                entry.local_header_offset = u64(data, field);
            }
        }
    }
}

// Reads a region of the file through a window of a megabyte, so that a directory is
// parsed without holding all of it, however large it claims to be.
class RegionReader {
public:
    // The window starts out empty, so the first request for data reads from the file. A view
    // returned by get points into window_ and is good only until the next get, which may refill
    // it.
    RegionReader(const platform::OpenFile& file, std::uint64_t begin, std::uint64_t end)
        : file_(file), end_(end), window_offset_(begin) {}

    // The `length` bytes at `offset`, or nullopt when they run past the region's end.
    std::optional<std::string_view> get(std::uint64_t offset, std::size_t length) {
        // Testing offset first keeps end_ - offset from wrapping around, and comparing length with
        // that difference avoids a sum that could overflow.
        if (offset > end_ || length > end_ - offset) {
            return std::nullopt;
        }
        if (offset < window_offset_ || offset + length > window_offset_ + window_.size()) {
            // Reads ahead a whole window, or more if a single request is longer, but not past the
            // region's end. Later small requests are then served from memory until one reaches
            // beyond the window.
            const auto wanted =
                std::min<std::uint64_t>(std::max(length, window_size), end_ - offset);
            if (!file_.read_at(offset, static_cast<std::size_t>(wanted), window_)) {
                return std::nullopt;
            }
            window_offset_ = offset;
        }
        return std::string_view(window_).substr(static_cast<std::size_t>(offset - window_offset_),
                                                length);
    }

private:
    static constexpr std::size_t window_size = 1 << 20;
    const platform::OpenFile& file_;
    std::uint64_t end_;
    std::uint64_t window_offset_;
    std::string window_;
};

std::optional<CentralDirectory> parse_entries(const platform::OpenFile& file, std::uint64_t begin,
                                              std::uint64_t end) {
    // The entries must fill the region from begin to end exactly: leftover bytes that do not start
    // with an entry signature reject the whole candidate. An empty region is accepted and gives a
    // directory without entries, as in an empty archive.
    RegionReader reader(file, begin, end);
    std::vector<CentralEntry> entries;
    std::uint64_t pos = begin;
    while (pos < end) {
        const auto header = reader.get(pos, central_entry_size);
        if (!header || u32(*header, 0) != central_entry_signature) {
            return std::nullopt;
        }
        CentralEntry entry;
        entry.flags = u16(*header, 8);
        entry.method = u16(*header, 10);
        entry.crc = u32(*header, 16);
        entry.compressed_size = u32(*header, 20);
        entry.size = u32(*header, 24);
        entry.local_header_offset = u32(*header, 42);
        // These lengths, like the fields before them, are copied out of the header view before the
        // next get, which may replace the window beneath it.
        const std::size_t name_length = u16(*header, 28);
        const std::size_t extra_length = u16(*header, 30);
        const std::size_t comment_length = u16(*header, 32);
        pos += central_entry_size;
        const auto variable = reader.get(pos, name_length + extra_length);
        if (!variable) {
            return std::nullopt;
        }
        entry.raw_name = std::string(variable->substr(0, name_length));
        read_extra_fields(variable->substr(name_length), entry);
        pos += name_length + extra_length;
        // The comment is skipped without being read, so its length has to be checked here. The get
        // above succeeded, so pos is at most end and the subtraction cannot wrap.
        if (comment_length > end - pos) {
            return std::nullopt;
        }
        pos += comment_length;
        entries.push_back(std::move(entry));
    }
    return CentralDirectory{std::move(entries), begin, end - begin};
}

struct DirectoryLocation {
    std::uint64_t offset = 0;
    std::uint64_t size = 0;
};

// Where the directory of the end record at `record_offset` lies; the Zip64 record wins
// when a locator stands right before the end record.
std::optional<DirectoryLocation> locate_directory(const platform::OpenFile& file,
                                                  std::string_view tail, std::size_t record_pos,
                                                  std::uint64_t record_offset) {
    // Offset and size as the plain end record gives them. The caller picks record_pos so that all
    // 22 bytes of the record lie within tail.
    DirectoryLocation location{u32(tail, record_pos + 16), u32(tail, record_pos + 12)};
    if (record_pos >= zip64_locator_size &&
        u32(tail, record_pos - zip64_locator_size) == zip64_locator_signature) {
        const std::uint64_t zip64_offset = u64(tail, record_pos - zip64_locator_size + 8);
        std::string record;
        if (zip64_offset > record_offset ||
            !file.read_at(zip64_offset, zip64_end_record_size, record) ||
            u32(record, 0) != zip64_end_record_signature) {
            return std::nullopt;
        }
        // The 64-bit offset and size replace both 32-bit values, whether or not those held the
        // marker.
        location = {u64(record, 48), u64(record, 40)};
    }
    // The directory has to end at or before the end record. Checking the offset first keeps the
    // subtraction from wrapping, and passing both tests means that the caller's offset + size
    // cannot overflow.
    if (location.offset > record_offset || location.size > record_offset - location.offset) {
        return std::nullopt;
    }
    return location;
}

}  // namespace

// Tries candidates from the end of the file backwards. The signature bytes can also occur inside
// the archive comment or other data, so a match counts only if its directory parses and accept
// agrees; otherwise the search goes on to the next earlier match. The caller uses accept to
// compare a candidate with what libzip read.
std::optional<CentralDirectory> find_central_directory(
    const platform::OpenFile& file, std::uint64_t file_size,
    const std::function<bool(const CentralDirectory&)>& accept) {
    if (file_size < end_record_size) {
        return std::nullopt;
    }
    // The extra 20 bytes keep a Zip64 locator in view even before a record with the longest
    // comment: 22 + 65535 + 20 = 65577 bytes. A smaller file is read whole.
    const std::size_t tail_size = static_cast<std::size_t>(std::min<std::uint64_t>(
        file_size, end_record_size + max_comment_size + zip64_locator_size));
    const std::uint64_t tail_offset = file_size - tail_size;
    std::string tail;
    if (!file.read_at(tail_offset, tail_size, tail)) {
        return std::nullopt;
    }
    // Starts at the last place where a full record fits and includes position 0. With a tail of
    // just 22 bytes, pos begins at 1, is lowered to 0 by the test, and that one position is
    // examined.
    for (std::size_t pos = tail_size - end_record_size + 1; pos-- > 0;) {
        if (u32(tail, pos) != end_record_signature) {
            continue;
        }
        const auto location = locate_directory(file, tail, pos, tail_offset + pos);
        if (!location) {
            continue;
        }
        auto entries = parse_entries(file, location->offset, location->offset + location->size);
        if (entries && accept(*entries)) {
            return entries;
        }
    }
    return std::nullopt;
}

// The layout of the members.

namespace {

constexpr std::uint32_t local_header_signature = 0x04034b50;
constexpr std::size_t local_header_size = 30;
// Set when the CRC-32 and sizes follow the member's data because they were not known when the
// local header was written.
constexpr std::uint16_t zip_flag_data_descriptor = 0x0008;

// The extra fields of a local header, checked to be a sound sequence of fields; the sizes
// of the first Zip64 field replace those that the header leaves to it.
bool read_local_extra(std::string_view extra, std::uint64_t& size, std::uint64_t& compressed_size) {
    // Only the first Zip64 field supplies sizes; later ones are still checked for their length, as
    // are fields of other kinds.
    bool zip64_seen = false;
    std::size_t pos = 0;
    while (pos < extra.size()) {
        if (pos + 4 > extra.size()) {
            // Android's zipalign pads the extra fields with up to three zero bytes.
            return extra.substr(pos).find_first_not_of('\0') == std::string_view::npos;
        }
        const std::uint16_t id = u16(extra, pos);
        const std::size_t length = u16(extra, pos + 2);
        pos += 4;
        if (length > extra.size() - pos) {
            return false;
        }
        if (id == zip64_field_id && !zip64_seen) {
            zip64_seen = true;
            // The local form holds both sizes, or only those left out above.
            std::size_t field = pos;
            if (size == size_in_zip64_field && field + 8 <= pos + length) {
                size = u64(extra, field);
                field += 8;
            }
            if (compressed_size == size_in_zip64_field && field + 8 <= pos + length) {
                compressed_size = u64(extra, field);
            }
        }
        pos += length;
    }
    return true;
}

// With a data descriptor the local header may leave a value to it, as zero (or, for a
// streamed Zip64 member, as the Zip64 marker); otherwise it must match.
bool agrees(std::uint64_t local, std::uint64_t central, bool has_descriptor) {
    // For a central value of 500, a local 500 passes, a local 0 passes only with a descriptor, and
    // a local 400 fails either way.
    return local == central || (has_descriptor && (local == 0 || local == size_in_zip64_field));
}

// The half-open range from a member's local header to the end of its compressed data. The index
// keeps its place in the central directory, which sorting would otherwise lose.
struct Extent {
    std::uint64_t begin;
    std::uint64_t end;
    std::size_t index;
};

}  // namespace

// Works in two passes: each member is checked alone against its local header and the start of the
// directory, then the collected ranges are checked against one another. The first fault found is
// returned with the member's index; nullopt means that none was found, which includes a directory
// without entries.
std::optional<MemberFault> check_member_layout(const platform::OpenFile& file,
                                               const CentralDirectory& directory) {
    std::vector<Extent> extents;
    extents.reserve(directory.entries.size());
    std::string header;
    std::string variable;
    for (std::size_t i = 0; i < directory.entries.size(); ++i) {
        const CentralEntry& entry = directory.entries[i];
        const std::uint64_t begin = entry.local_header_offset;
        // The first comparison guards the subtraction after it. Offsets count from the start of
        // the file, and the fixed header must fit before the central directory.
        if (begin > directory.offset || directory.offset - begin < local_header_size ||
            !file.read_at(begin, local_header_size, header) ||
            u32(header, 0) != local_header_signature) {
            return MemberFault{i, "ローカルヘッダーがありません（ZIPファイルが壊れています）"};
        }
        const std::size_t name_length = u16(header, 26);
        const std::size_t extra_length = u16(header, 28);
        const std::uint64_t data_begin = begin + local_header_size + name_length + extra_length;
        // begin is already known to lie before the directory and the two lengths add at most
        // 131070, so data_begin cannot overflow. This check also makes the later subtraction of
        // data_begin from the directory's offset sound.
        if (data_begin > directory.offset ||
            !file.read_at(begin + local_header_size, name_length + extra_length, variable)) {
            return MemberFault{
                i,
                "ローカルヘッダーが中央ディレクトリに重なっています（ZIPファイルが壊れています）"};
        }
        std::uint64_t size = u32(header, 22);
        std::uint64_t compressed_size = u32(header, 18);
        if (!read_local_extra(std::string_view(variable).substr(name_length), size,
                              compressed_size)) {
            return MemberFault{
                i, "ローカルヘッダーの拡張フィールドが壊れています（ZIPファイルが壊れています）"};
        }
        const bool has_descriptor = (u16(header, 6) & zip_flag_data_descriptor) != 0;
        // Names are compared as stored bytes, before any decoding, and the method must match
        // exactly. Only the CRC-32 and the two sizes get the leeway of a data descriptor, judged
        // by the flag in the local header.
        if (std::string_view(variable).substr(0, name_length) != entry.raw_name ||
            u16(header, 8) != entry.method || !agrees(u32(header, 14), entry.crc, has_descriptor) ||
            !agrees(size, entry.size, has_descriptor) ||
            !agrees(compressed_size, entry.compressed_size, has_descriptor)) {
            return MemberFault{
                i, "ローカルヘッダーが中央ディレクトリと一致しません（ZIPファイルが壊れています）"};
        }
        if (entry.compressed_size > directory.offset - data_begin) {
            return MemberFault{i,
                               "データが中央ディレクトリに重なっています（ZIPファイルが壊れているか"
                               "、ZIP爆弾の疑いがあります）"};
        }
        extents.push_back({begin, data_begin + entry.compressed_size, i});
    }
    // Once the ranges are ordered by their start, comparing neighbours is enough: if each begins
    // no earlier than the one before it ends, no two overlap. [0, 100) and [100, 200) pass, [0,
    // 100) and [90, 200) do not. A range holds at least its 30-byte header, so two entries that
    // share a local header are caught even when their data is empty.
    std::sort(extents.begin(), extents.end(),
              [](const Extent& a, const Extent& b) { return a.begin < b.begin; });
    for (std::size_t i = 1; i < extents.size(); ++i) {
        if (extents[i].begin < extents[i - 1].end) {
            // Names the member that comes later in the central directory, whichever of the two
            // lies first in the file.
            return MemberFault{std::max(extents[i].index, extents[i - 1].index),
                               "データが他のメンバーのデータと重なっています（ZIPファイルが壊れてい"
                               "るか、ZIP爆弾の疑いがあります）"};
        }
    }
    return std::nullopt;
}

// Member names.

namespace {

// Code points of the bytes 0x80 to 0xFF.
constexpr std::array<char16_t, 128> upper_half = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,  // 0x80
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,  // 0x90
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,  // 0xA0
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,  // 0xB0
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,  // 0xC0
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,  // 0xD0
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,  // 0xE0
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,  // 0xF0
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

// Decodes bytes in code page 437 to UTF-8; bytes below 0x80 are ASCII.
std::string cp437_to_utf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size() * 2);
    for (const char c : bytes) {
        // Plain char may be signed, so the byte is made unsigned before it is compared and used as
        // an index. Byte 0x82, for example, takes upper_half[2], which is 0x00E9, é.
        const auto byte = static_cast<unsigned char>(c);
        append_utf8(out, byte < 0x80 ? char16_t{byte} : upper_half[byte - 0x80]);
    }
    return out;
}

}  // namespace

std::optional<std::string> decode_member_name(std::string_view raw_name, std::uint16_t flags,
                                              const std::optional<std::string>& unicode_path) {
    // The flag is binding: a name marked as UTF-8 that is not valid UTF-8 yields nullopt instead
    // of a guess. This is the only way for the function to fail, since the last fallback has a
    // character for each byte.
    if ((flags & zip_flag_utf8_name) != 0) {
        return is_valid_utf8(raw_name) ? std::optional<std::string>(raw_name) : std::nullopt;
    }
    if (unicode_path && is_valid_utf8(*unicode_path)) {
        return unicode_path;
    }
    // Tried before the code pages because text in another encoding seldom happens to be valid
    // UTF-8, while a code page may accept UTF-8 bytes and give wrong characters. Pure ASCII names
    // end here too.
    if (is_valid_utf8(raw_name)) {
        return std::string(raw_name);
    }
    if (auto japanese = code_page_to_utf8(CodePage::Windows932, raw_name)) {
        return japanese;
    }
    return cp437_to_utf8(raw_name);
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

// A negative descriptor means that there is nowhere to write; the callers still decode the data
// and check it.
Result<> emit(int out, const char* data, std::size_t size) {
    if (out < 0) {
        return {};
    }
    return write_all(out, data, size);
}

// How much to ask for next: one byte beyond the recorded size, to notice data that
// runs past it without reading more of it.
std::size_t next_request(std::uint64_t remaining, std::size_t buffer_size) {
    // With 10 bytes recorded and 10 read, this asks for 1 more: getting none confirms the end,
    // getting one shows that the data is too long. The result does not exceed buffer_size, because
    // the addition is made only when remaining is smaller.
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
        // Cannot wrap: a read of more than remaining bytes fails below before it is added to
        // total.
        const std::uint64_t remaining = entry.size - total;
        const zip_int64_t n =
            zip_fread(file.get(), buffer.data(), next_request(remaining, buffer.size()));
        if (n < 0) {
            return Failure{read_failure(zip_file_get_error(file.get()))};
        }
        // The loop goes on until libzip reports the end, even when total has already reached the
        // recorded size. Stopping sooner would miss both surplus data and libzip's CRC-32 check.
        if (n == 0) {
            break;
        }
        // Checked before emit, so surplus bytes are not written out.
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
        // At the end of the data this succeeds with a size of 0, which the caller takes as the end
        // of input. The pointer handed out leads into chunk_, so the next call overwrites what it
        // points to.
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
            // zip_fread may return fewer bytes than asked for, hence the loop. It advances the
            // same position that next reads from, so the header has to be taken before the first
            // chunk.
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
    // ZIP_FL_COMPRESSED makes libzip hand over the bytes still compressed, though decrypted when a
    // password is given. The size and CRC-32 of the decoded data are therefore checked at the end
    // of this function.
    ZipFile file(zip_fopen_index_encrypted(archive, index, ZIP_FL_COMPRESSED, password));
    if (!file) {
        return Failure{read_failure(zip_get_error(archive))};
    }
    RawReader reader(file.get());
    std::uint8_t header[9];
    if (auto read = reader.read_exactly(header, sizeof header); !read) {
        return read;
    }
    // The property size is little-endian, so 5 is stored as the bytes 05 00. The five property
    // bytes follow at header + 4, which makes up the 9 bytes read.
    if (header[2] != 5 || header[3] != 0) {
        return Failure{"LZMAデータの見出しが壊れています"};
    }
    lzma_filter filters[2] = {{LZMA_FILTER_LZMA1EXT, nullptr}, {LZMA_VLI_UNKNOWN, nullptr}};
    if (lzma_properties_decode(&filters[0], nullptr, header + 4, 5) != LZMA_OK) {
        return Failure{"LZMAデータの設定が壊れています"};
    }
    // liblzma allocated these options with malloc, as no allocator was passed, so free releases
    // them. filters[0].options still points to the same memory, which is how the changes below
    // reach lzma_raw_decoder.
    const Handle<std::free, lzma_options_lzma> options(
        static_cast<lzma_options_lzma*>(filters[0].options));
    options->ext_flags = LZMA_LZMA1EXT_ALLOW_EOPM;
    lzma_set_ext_size(*options, entry.size);
    // No match reaches further back than the data decoded so far, so a dictionary larger
    // than the member itself is never used; a hostile header must not make us reserve it.
    const std::uint64_t needed = std::max<std::uint64_t>(entry.size, LZMA_DICT_SIZE_MIN);
    // A member of 10000 bytes whose header asks for 64 MiB gets a dictionary of 10000 bytes; one
    // of 100 bytes gets liblzma's minimum of 4096. The cast loses nothing, as needed is below a
    // 32-bit value here.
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
        // More input is fetched only when the last chunk is used up. An empty chunk switches the
        // action to LZMA_FINISH for good, so the reader is not asked again while the decoder
        // delivers what it still holds.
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
        // LZMA_BUF_ERROR means that the decoder can make no more progress; as it is given fresh
        // output space each round, this points to input that ended too soon.
        if (status != LZMA_OK && status != LZMA_STREAM_END) {
            return Failure{status == LZMA_BUF_ERROR
                               ? "LZMAデータが途中で終わっています（データが壊れています）"
                               : "LZMAデータが壊れています"};
        }
        // Done for the final round as well: the output that arrives together with LZMA_STREAM_END
        // is counted and written before the loop condition is tested.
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

// Serves messages only and so names methods that extraction does not handle; is_supported_method
// decides about those. A number not in the table gets a general text.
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

// A method added here goes to libzip's decoder unless copy_member_data gives it a branch of its
// own.
bool is_supported_method(std::uint16_t method) {
    return method == zip_method_stored || method == zip_method_deflate ||
           method == zip_method_bzip2 || method == zip_method_lzma;
}

// Takes the method from libzip, not from the entry: with WinZip AES the header's method field
// holds 99 and the real method stands in an extra field. The valid bits tell which values libzip
// filled in, and a missing one gives nullopt.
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

// Only opens the member and reads none of its data, so it is cheap to call before extraction. A
// false result does not prove the password right: ZipCrypto stores a very short check value that a
// wrong password can match by chance, and other errors in opening also give false. Those show up
// when the data is copied.
bool is_wrong_password(zip_t* archive, zip_uint64_t index, const char* password) {
    ZipFile file(zip_fopen_index_encrypted(archive, index, 0, password));
    return !file && zip_error_code_zip(zip_get_error(archive)) == ZIP_ER_WRONGPASSWD;
}

// Expects a method that is_supported_method accepts and a buffer that is not empty, since its size
// sets how much is decoded at a time. A null password stands for a plain member. Data is written
// as it is decoded, so a mismatch found at the end leaves the output already written.
Result<> copy_member_data(zip_t* archive, zip_uint64_t index, const CentralEntry& entry,
                          std::uint16_t method, const char* password, int out,
                          std::vector<char>& buffer) {
    if (method == zip_method_lzma) {
        return copy_lzma(archive, index, entry, password, out, buffer);
    }
    return copy_decoded(archive, index, entry, password, out, buffer);
}
