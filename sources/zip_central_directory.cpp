/*
 * Finds and parses a ZIP file's central directory from raw bytes, then compares each member's
 * local header with it. find_central_directory searches the file's tail backwards for an end
 * record, locate_directory turns a candidate into a byte range, and parse_entries walks that
 * range; the caller's `accept` has the last say on each candidate. check_member_layout works on
 * the resulting directory and uses its offset as the limit that no member may cross. An empty
 * result means no usable directory from the first function, but no fault from the second.
 */
#include "sources/zip_reader.h"

#include <zlib.h>

#include <algorithm>
#include <utility>

#include "platform/files.h"

// Our own reading of the archive's structure: the central directory as its bytes say, and the
// local headers and data of the members checked against it.

// The central directory.

namespace {

// Signatures are compared as little-endian numbers, so the bytes 50 4b 05 06 in the file read as
// 0x06054b50.
constexpr std::uint32_t end_record_signature = 0x06054b50;
constexpr std::uint32_t zip64_locator_signature = 0x07064b50;
constexpr std::uint32_t zip64_end_record_signature = 0x06064b50;
constexpr std::uint32_t central_entry_signature = 0x02014b50;
// These sizes cover the fixed parts only; names, extra fields and comments follow them with
// lengths of their own.
constexpr std::size_t end_record_size = 22;
constexpr std::size_t zip64_locator_size = 20;
constexpr std::size_t zip64_end_record_size = 56;
constexpr std::size_t central_entry_size = 46;
constexpr std::size_t max_comment_size = 0xFFFF;
constexpr std::uint16_t zip64_field_id = 0x0001;
constexpr std::uint16_t unicode_path_field_id = 0x7075;
// A 32-bit field holding this value leaves the real one to the Zip64 extra field.
constexpr std::uint32_t size_in_zip64_field = 0xFFFFFFFF;

// Starts from the highest byte and shifts down to the lowest, so 34 12 gives 0x1234. The caller
// must ensure that offset + width lies within `bytes` and that width is at most 8. The cast to
// unsigned char keeps bytes from 0x80 up from being sign-extended over the rest of the value.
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

// Needs the entry's raw_name, sizes and offset to be filled in already: the name is checked
// against a CRC, and the sizes decide what a Zip64 field contains. A field that runs past the end
// stops the reading quietly, keeping what was found before it.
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
            // Set even when the field's CRC does not match, so its presence stays known while
            // unicode_path stays empty.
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
            // Values are packed without gaps. If size and offset hold the marker but the
            // compressed size is 500, the first 8 bytes are the size and the next 8 the offset. A
            // value missing from short data leaves the marker in the entry.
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
    RegionReader(const platform::OpenFile& file, std::uint64_t begin, std::uint64_t end)
        : file_(file), end_(end), window_offset_(begin) {}

    // The `length` bytes at `offset`, or nullopt when they run past the region's end.
    std::optional<std::string_view> get(std::uint64_t offset, std::size_t length) {
        // Compared by subtraction because offset + length could wrap around for a huge offset.
        // Once this has passed, the sum below cannot exceed end_.
        if (offset > end_ || length > end_ - offset) {
            return std::nullopt;
        }
        if (offset < window_offset_ || offset + length > window_offset_ + window_.size()) {
            // At least `length` bytes and normally a full window are read, but never beyond the
            // region; the check above guarantees that `length` bytes remain.
            const auto wanted =
                std::min<std::uint64_t>(std::max(length, window_size), end_ - offset);
            if (!file_.read_at(offset, static_cast<std::size_t>(wanted), window_)) {
                return std::nullopt;
            }
            window_offset_ = offset;
        }
        // The view points into window_, so it holds only until a later call loads another window.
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

// Succeeds only if the entries fill the range exactly; one wrong signature or a length reaching
// past `end` rejects the whole directory. An empty range gives a directory without entries.
std::optional<CentralDirectory> parse_entries(const platform::OpenFile& file, std::uint64_t begin,
                                              std::uint64_t end) {
    RegionReader reader(file, begin, end);
    std::vector<CentralEntry> entries;
    std::uint64_t pos = begin;
    while (pos < end) {
        const auto header = reader.get(pos, central_entry_size);
        if (!header || u32(*header, 0) != central_entry_signature) {
            return std::nullopt;
        }
        // Every value is taken out of `header` before the next reader.get, which may replace the
        // window that `header` points into.
        CentralEntry entry;
        entry.flags = u16(*header, 8);
        entry.method = u16(*header, 10);
        entry.crc = u32(*header, 16);
        entry.compressed_size = u32(*header, 20);
        entry.size = u32(*header, 24);
        entry.local_header_offset = u32(*header, 42);
        const std::size_t name_length = u16(*header, 28);
        const std::size_t extra_length = u16(*header, 30);
        const std::size_t comment_length = u16(*header, 32);
        pos += central_entry_size;
        const auto variable = reader.get(pos, name_length + extra_length);
        if (!variable) {
            return std::nullopt;
        }
        // The name has to be stored first, since read_extra_fields computes its CRC.
        entry.raw_name = std::string(variable->substr(0, name_length));
        read_extra_fields(variable->substr(name_length), entry);
        pos += name_length + extra_length;
        // The comment is skipped unread, so its length needs its own check. `pos` cannot be past
        // `end` here, because the reader has just confirmed the name and extra fields.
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
    // The record stores the size at byte 12 and the offset at byte 16, the reverse of the struct's
    // order.
    DirectoryLocation location{u32(tail, record_pos + 16), u32(tail, record_pos + 12)};
    // The first condition keeps the unsigned subtraction from wrapping when the record stands near
    // the start of the tail.
    if (record_pos >= zip64_locator_size &&
        u32(tail, record_pos - zip64_locator_size) == zip64_locator_signature) {
        const std::uint64_t zip64_offset = u64(tail, record_pos - zip64_locator_size + 8);
        std::string record;
        if (zip64_offset > record_offset ||
            !file.read_at(zip64_offset, zip64_end_record_size, record) ||
            u32(record, 0) != zip64_end_record_signature) {
            return std::nullopt;
        }
        location = {u64(record, 48), u64(record, 40)};
    }
    // The directory must end at or before its end record: with the record at 1000 and an offset of
    // 900, a size of 100 passes and 101 does not. This also keeps offset + size from overflowing
    // in the caller.
    if (location.offset > record_offset || location.size > record_offset - location.offset) {
        return std::nullopt;
    }
    return location;
}

}  // namespace

std::optional<CentralDirectory> find_central_directory(
    const platform::OpenFile& file, std::uint64_t file_size,
    const std::function<bool(const CentralDirectory&)>& accept) {
    if (file_size < end_record_size) {
        return std::nullopt;
    }
    // The tail is at most 22 + 65535 + 20 bytes: an end record with the longest comment, and the
    // Zip64 locator in front of it.
    const std::size_t tail_size = static_cast<std::size_t>(std::min<std::uint64_t>(
        file_size, end_record_size + max_comment_size + zip64_locator_size));
    const std::uint64_t tail_offset = file_size - tail_size;
    std::string tail;
    if (!file.read_at(tail_offset, tail_size, tail)) {
        return std::nullopt;
    }
    // Begins at the last position where a whole end record fits and goes down to 0; a file of
    // exactly 22 bytes is tried at position 0 alone. The size check above keeps the subtraction
    // from wrapping.
    for (std::size_t pos = tail_size - end_record_size + 1; pos-- > 0;) {
        if (u32(tail, pos) != end_record_signature) {
            continue;
        }
        const auto location = locate_directory(file, tail, pos, tail_offset + pos);
        // The signature's bytes may also occur by chance, for instance inside a comment, so a
        // candidate that leads nowhere only moves the search further back.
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
constexpr std::uint16_t zip_flag_data_descriptor = 0x0008;

// The extra fields of a local header, checked to be a sound sequence of fields; the sizes
// of the first Zip64 field replace those that the header leaves to it.
bool read_local_extra(std::string_view extra, std::uint64_t& size, std::uint64_t& compressed_size) {
    // Only the first Zip64 field may supply sizes; later ones are stepped over but still have to
    // fit.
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
            // `size` comes first, so the compressed size sits 8 bytes further only when `size` was
            // left out too. The bound is this field's own end, which keeps a short field from
            // borrowing bytes of the next.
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
    // With a central value of 500, a local 0 passes if the descriptor flag is set and fails
    // without it; a local 499 fails either way.
    return local == central || (has_descriptor && (local == 0 || local == size_in_zip64_field));
}

// The half-open byte range from a member's local header to the end of its compressed data, with
// the member's index in the directory. A data descriptor after the data is not included.
struct Extent {
    std::uint64_t begin;
    std::uint64_t end;
    std::size_t index;
};

}  // namespace

// Members are checked one by one in directory order and the first fault is returned; overlaps
// between members are looked for only once all have passed.
std::optional<MemberFault> check_member_layout(const platform::OpenFile& file,
                                               const CentralDirectory& directory) {
    std::vector<Extent> extents;
    extents.reserve(directory.entries.size());
    std::string header;
    std::string variable;
    for (std::size_t i = 0; i < directory.entries.size(); ++i) {
        const CentralEntry& entry = directory.entries[i];
        const std::uint64_t begin = entry.local_header_offset;
        // The order matters: the subtraction is valid only after `begin` is known not to exceed
        // the directory's offset, and the signature only after the read has succeeded.
        if (begin > directory.offset || directory.offset - begin < local_header_size ||
            !file.read_at(begin, local_header_size, header) ||
            u32(header, 0) != local_header_signature) {
            return MemberFault{i, "ローカルヘッダーがありません（ZIPファイルが壊れています）"};
        }
        const std::size_t name_length = u16(header, 26);
        const std::size_t extra_length = u16(header, 28);
        const std::uint64_t data_begin = begin + local_header_size + name_length + extra_length;
        if (data_begin > directory.offset ||
            !file.read_at(begin + local_header_size, name_length + extra_length, variable)) {
            return MemberFault{
                i,
                "ローカルヘッダーが中央ディレクトリに重なっています（ZIPファイルが壊れています）"};
        }
        // Either value may still be the Zip64 marker here; read_local_extra replaces it, so the
        // comparison with the central directory has to wait until after that call.
        std::uint64_t size = u32(header, 22);
        std::uint64_t compressed_size = u32(header, 18);
        if (!read_local_extra(std::string_view(variable).substr(name_length), size,
                              compressed_size)) {
            return MemberFault{
                i, "ローカルヘッダーの拡張フィールドが壊れています（ZIPファイルが壊れています）"};
        }
        const bool has_descriptor = (u16(header, 6) & zip_flag_data_descriptor) != 0;
        // The name and the method must match exactly, while the CRC and both sizes get the
        // latitude that a data descriptor allows.
        if (std::string_view(variable).substr(0, name_length) != entry.raw_name ||
            u16(header, 8) != entry.method || !agrees(u32(header, 14), entry.crc, has_descriptor) ||
            !agrees(size, entry.size, has_descriptor) ||
            !agrees(compressed_size, entry.compressed_size, has_descriptor)) {
            return MemberFault{
                i, "ローカルヘッダーが中央ディレクトリと一致しません（ZIPファイルが壊れています）"};
        }
        // Uses the central size, because the local one may be zero. `data_begin` was checked
        // against the directory's offset above, so the subtraction cannot wrap, and neither can
        // the sum stored below.
        if (entry.compressed_size > directory.offset - data_begin) {
            return MemberFault{i,
                               "データが中央ディレクトリに重なっています（ZIPファイルが壊れているか"
                               "、ZIP爆弾の疑いがあります）"};
        }
        extents.push_back({begin, data_begin + entry.compressed_size, i});
    }
    std::sort(extents.begin(), extents.end(),
              [](const Extent& a, const Extent& b) { return a.begin < b.begin; });
    // In sorted order, comparing neighbours is enough: if each range starts at or after the
    // previous end, no two can overlap. Ranges 0–100 and 100–200 may touch, but a start at 99 is a
    // fault. Two entries sharing one local header are caught too, since a range is never empty.
    for (std::size_t i = 1; i < extents.size(); ++i) {
        if (extents[i].begin < extents[i - 1].end) {
            // Of the two members, the one listed later in the directory is named, whichever lies
            // first in the file.
            return MemberFault{std::max(extents[i].index, extents[i - 1].index),
                               "データが他のメンバーのデータと重なっています（ZIPファイルが壊れてい"
                               "るか、ZIP爆弾の疑いがあります）"};
        }
    }
    return std::nullopt;
}
