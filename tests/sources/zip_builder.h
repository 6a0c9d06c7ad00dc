#pragma once

#include <QString>
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// Builds ZIP archives byte by byte, so that a test can make exactly the archive it needs,
// hostile ones included.
struct BuiltMember {
    BuiltMember(std::string member_name, std::string content, std::uint16_t compression = 0)
        : name(std::move(member_name)), data(std::move(content)), method(compression) {}

    BuiltMember& with_flags(std::uint16_t value) {
        flags = value;
        return *this;
    }
    BuiltMember& without_end_marker() {
        lzma_end_marker = false;
        return *this;
    }
    BuiltMember& with_recorded_crc(std::uint32_t value) {
        recorded_crc = value;
        return *this;
    }
    BuiltMember& with_recorded_size(std::uint32_t value) {
        recorded_size = value;
        return *this;
    }
    BuiltMember& with_recorded_compressed_size(std::uint32_t value) {
        recorded_compressed_size = value;
        return *this;
    }
    // CRC-32, compressed size and size in the local header only, as a streaming writer leaves them.
    BuiltMember& with_local_values(std::uint32_t crc, std::uint32_t compressed,
                                   std::uint32_t uncompressed) {
        local_values = {crc, compressed, uncompressed};
        return *this;
    }
    BuiltMember& as_symlink() {
        unix_mode = 0120777;
        return *this;
    }
    BuiltMember& with_extra(std::string value) {
        extra = std::move(value);
        return *this;
    }
    BuiltMember& with_payload(std::string value) {
        payload = std::move(value);
        return *this;
    }
    BuiltMember& with_password(std::string value) {
        password = std::move(value);
        return *this;
    }

    std::string name;          // stored as given, byte for byte
    std::string data;          // the uncompressed content
    std::uint16_t method = 0;  // 0 stored, 8 deflate, 12 bzip2, 14 LZMA; others store `data` as is
    std::uint16_t flags = 0;   // general-purpose flags (bit 11: UTF-8 name)
    bool lzma_end_marker = true;
    std::optional<std::uint32_t> recorded_crc;              // instead of the true CRC-32
    std::optional<std::uint32_t> recorded_size;             // instead of the true size
    std::optional<std::uint32_t> recorded_compressed_size;  // instead of the payload's size
    std::optional<std::array<std::uint32_t, 3>> local_values;
    std::uint32_t unix_mode = 0100644;   // external attributes of a Unix file
    std::string extra;                   // extra fields of both headers
    std::optional<std::string> payload;  // the stored bytes, instead of compressing `data`
    // Encrypts the stored bytes with this password (traditional PKWARE encryption, ZipCrypto)
    // and sets flag bit 0.
    std::optional<std::string> password;
};

// The bytes that `member` stores: `data` compressed with its method.
std::string compressed_payload(const BuiltMember& member);

// The members' data in the order given; their directory entries in `directory_order`
// (indexes into `members`, an index given twice makes two entries of one member's data)
// when one is given.
std::string build_zip(const std::vector<BuiltMember>& members,
                      const std::vector<std::size_t>& directory_order = {});

// An Info-ZIP Unicode Path extra field (0x7075) naming `stored_name` `unicode_name`.
std::string unicode_path_field(const std::string& stored_name, const std::string& unicode_name);

// Writes `bytes` to a new file at `path`.
void write_bytes(const QString& path, const std::string& bytes);
