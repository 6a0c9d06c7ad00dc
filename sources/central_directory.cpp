/*
 * Finds the central directory of a ZIP file through a file descriptor and returns its entries.
 * find_central_directory searches the end of the file backwards for an end record,
 * locate_directory turns a candidate into an offset and a size, parse_entries walks the entries
 * there through a RegionReader, and the caller's `accept` has the last word. A candidate that
 * fails at one of these steps is dropped and the search goes on towards the start of the file.
 * Reads use pread, so the descriptor's own position is neither used nor moved.
 */
#include "sources/central_directory.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string_view>

namespace {

constexpr std::uint32_t end_record_signature = 0x06054b50;
constexpr std::uint32_t zip64_locator_signature = 0x07064b50;
constexpr std::uint32_t zip64_end_record_signature = 0x06064b50;
constexpr std::uint32_t central_entry_signature = 0x02014b50;
constexpr std::size_t end_record_size = 22;
constexpr std::size_t zip64_locator_size = 20;
constexpr std::size_t zip64_end_record_size = 56;
constexpr std::size_t central_entry_size = 46;
constexpr std::size_t max_comment_size = 0xFFFF;
constexpr std::uint16_t zip64_field_id = 0x0001;
constexpr std::uint16_t unicode_path_field_id = 0x7075;
// In an entry's 32-bit size field this value means that the real size is in the Zip64 extra field.
constexpr std::uint32_t size_in_zip64_field = 0xFFFFFFFF;

// Starts with the highest byte: 34 12 gives 0x12, then 0x1234. The cast keeps bytes from 0x80 up
// from being sign-extended. Callers must ensure that offset + width lies within `bytes`.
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

// Reads exactly `length` bytes at `offset`, or fails.
bool read_at(int fd, std::uint64_t offset, std::size_t length, std::string& out) {
    out.resize(length);
    std::size_t done = 0;
    while (done < length) {
        const ssize_t n = ::pread(fd, out.data() + done, length - done,
                                  static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        // Zero means that the file ended before `length` bytes were read; going on would loop
        // forever.
        if (n <= 0) {
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

void read_extra_fields(std::string_view extra, CentralEntry& entry) {
    std::size_t pos = 0;
    while (pos + 4 <= extra.size()) {
        const std::uint16_t id = u16(extra, pos);
        const std::size_t length = u16(extra, pos + 2);
        pos += 4;
        // A field that claims more than is left ends the walk; what earlier fields gave stays in
        // the entry.
        if (pos + length > extra.size()) {
            return;
        }
        const std::string_view data = extra.substr(pos, length);
        pos += length;
        if (id == unicode_path_field_id) {
            entry.has_unicode_path_field = true;
        } else if (id == zip64_field_id) {
            // Only the sizes that the entry's own fields leave out are here, in this order.
            std::size_t field = 0;
            // With only the compressed size left out, `field` is still 0 and the second read takes
            // the first eight bytes; with both left out it takes the next eight. Data that is too
            // short leaves 0xFFFFFFFF in place.
            if (entry.size == size_in_zip64_field && field + 8 <= data.size()) {
                entry.size = u64(data, field);
                field += 8;
            }
            if (entry.compressed_size == size_in_zip64_field && field + 8 <= data.size()) {
                entry.compressed_size = u64(data, field);
            }
        }
    }
}

// Reads a region of the file through a window of a megabyte, so that a directory is
// parsed without holding all of it, however large it claims to be.
class RegionReader {
public:
    RegionReader(int fd, std::uint64_t begin, std::uint64_t end) : fd_(fd), end_(end), window_offset_(begin) {}

    // The `length` bytes at `offset`, or nullopt when they run past the region's end.
    std::optional<std::string_view> get(std::uint64_t offset, std::size_t length) {
        // Subtracting after the first test avoids the wrap-around that offset + length could have.
        if (offset > end_ || length > end_ - offset) {
            return std::nullopt;
        }
        // A refill overwrites the window, so a returned view is valid only until the next call.
        if (offset < window_offset_ || offset + length > window_offset_ + window_.size()) {
            const auto wanted = std::min<std::uint64_t>(std::max(length, window_size), end_ - offset);
            if (!read_at(fd_, offset, static_cast<std::size_t>(wanted), window_)) {
                return std::nullopt;
            }
            window_offset_ = offset;
        }
        return std::string_view(window_).substr(static_cast<std::size_t>(offset - window_offset_), length);
    }

private:
    static constexpr std::size_t window_size = 1 << 20;
    int fd_;
    std::uint64_t end_;
    std::uint64_t window_offset_;
    std::string window_;
};

std::optional<CentralDirectory> parse_entries(int fd, std::uint64_t begin, std::uint64_t end) {
    RegionReader reader(fd, begin, end);
    CentralDirectory entries;
    std::uint64_t pos = begin;
    // An empty region gives an empty directory, not nullopt, while a single bad entry refuses the
    // whole directory.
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
        const std::size_t name_length = u16(*header, 28);
        const std::size_t extra_length = u16(*header, 30);
        const std::size_t comment_length = u16(*header, 32);
        pos += central_entry_size;
        // This call may refill the window and invalidate `header`, so all its fields have been
        // read by now.
        const auto variable = reader.get(pos, name_length + extra_length);
        if (!variable) {
            return std::nullopt;
        }
        entry.raw_name = std::string(variable->substr(0, name_length));
        read_extra_fields(variable->substr(name_length), entry);
        pos += name_length + extra_length;
        // The comment is stepped over unread, but it must still end inside the region.
        if (comment_length > end - pos) {
            return std::nullopt;
        }
        pos += comment_length;
        entries.push_back(std::move(entry));
    }
    return entries;
}

struct DirectoryLocation {
    std::uint64_t offset = 0;
    std::uint64_t size = 0;
};

// Where the directory of the end record at `record_offset` lies; the Zip64 record wins
// when a locator stands right before the end record.
std::optional<DirectoryLocation> locate_directory(int fd, std::string_view tail,
                                                  std::size_t record_pos,
                                                  std::uint64_t record_offset) {
    DirectoryLocation location{u32(tail, record_pos + 16), u32(tail, record_pos + 12)};
    if (record_pos >= zip64_locator_size &&
        u32(tail, record_pos - zip64_locator_size) == zip64_locator_signature) {
        const std::uint64_t zip64_offset = u64(tail, record_pos - zip64_locator_size + 8);
        std::string record;
        // A locator that does not lead to a Zip64 record refuses the candidate; the 32-bit values
        // are not used instead.
        if (zip64_offset > record_offset ||
            !read_at(fd, zip64_offset, zip64_end_record_size, record) ||
            u32(record, 0) != zip64_end_record_signature) {
            return std::nullopt;
        }
        location = {u64(record, 48), u64(record, 40)};
    }
    // The directory must end at or before the end record: with the record at 1000 and an offset of
    // 900, a size of 100 passes and 101 does not. This also keeps the caller's offset + size from
    // overflowing.
    if (location.offset > record_offset || location.size > record_offset - location.offset) {
        return std::nullopt;
    }
    return location;
}

}  // namespace

std::optional<CentralDirectory> find_central_directory(
    int fd, std::uint64_t file_size, const std::function<bool(const CentralDirectory&)>& accept) {
    if (file_size < end_record_size) {
        return std::nullopt;
    }
    // At most 22 + 65535 + 20 = 65577 bytes, enough for a record with the longest comment and the
    // Zip64 locator before it.
    const std::size_t tail_size = static_cast<std::size_t>(std::min<std::uint64_t>(
        file_size, end_record_size + max_comment_size + zip64_locator_size));
    const std::uint64_t tail_offset = file_size - tail_size;
    std::string tail;
    if (!read_at(fd, tail_offset, tail_size, tail)) {
        return std::nullopt;
    }
    // Runs from the last position where a whole record fits down to 0; a 22-byte file has only
    // position 0. The signature may also occur inside a comment, so a hit is only a candidate.
    for (std::size_t pos = tail_size - end_record_size + 1; pos-- > 0;) {
        if (u32(tail, pos) != end_record_signature) {
            continue;
        }
        const auto location = locate_directory(fd, tail, pos, tail_offset + pos);
        if (!location) {
            continue;
        }
        auto entries = parse_entries(fd, location->offset, location->offset + location->size);
        if (entries && accept(*entries)) {
            return entries;
        }
    }
    return std::nullopt;
}
