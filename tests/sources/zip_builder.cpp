/*
 * Builds ZIP archives byte by byte in memory, so that a caller can also make headers that disagree
 * with the data they describe. For each member, build_zip compresses the data, optionally encrypts
 * it, appends a local header and payload to the archive, and prepares a matching directory entry.
 * Once the members are written, the entries follow in the requested order, then the end record
 * with their count, size and offset. Failures in the compressors and in file writing surface as
 * std::runtime_error.
 */
#include "zip_builder.h"

#include <bzlib.h>
#include <lzma.h>
#include <zlib.h>

#include <QFile>
#include <stdexcept>

namespace {

// Writes the low byte first and drops bits above the sixteenth. put32 builds on this, so
// 0x04034b50 comes out as the bytes 50 4b 03 04 on a host of either byte order.
void put16(std::string& out, std::uint32_t value) {
    out += static_cast<char>(value & 0xFF);
    out += static_cast<char>((value >> 8) & 0xFF);
}

void put32(std::string& out, std::uint32_t value) {
    put16(out, value & 0xFFFF);
    put16(out, value >> 16);
}

// The traditional PKWARE stream cipher: three keys stirred by every plain byte through
// CRC-32 steps, a 12-byte header of random bytes whose last one is the CRC-32's high byte,
// which lets a reader tell a wrong password.
class ZipCrypto {
public:
    explicit ZipCrypto(const std::string& password) {
        for (const char c : password) {
            update(static_cast<std::uint8_t>(c));
        }
    }

    // Encrypting advances the keys, so one object serves one member; a second call would carry on
    // from the first call's state. The result is 12 bytes longer than the payload.
    std::string encrypt(const std::string& payload, std::uint32_t crc) {
        std::string header;
        // The filler bytes are computed from the CRC, so the same input gives the same archive on
        // each run.
        std::uint32_t state = crc ^ 0x5a5a5a5a;
        for (int i = 0; i < 11; ++i) {
            state = state * 1103515245u + 12345u;
            header += static_cast<char>(state >> 24);
        }
        header += static_cast<char>(crc >> 24);
        std::string out;
        for (const char c : header + payload) {
            const auto plain = static_cast<std::uint8_t>(c);
            // In 32 unsigned bits: a 16-bit product would overflow the int it is promoted to.
            const std::uint32_t key = (keys_[2] | 2u) & 0xffffu;
            // The key byte comes from the state before this plain byte is mixed in, which is the
            // order a decrypter can repeat. With 0x0100 in the low half of keys_[2], key is
            // 0x0102, the product 0x0102 * 0x0103 is 0x10506, and the byte used is 0x05.
            out += static_cast<char>(plain ^ static_cast<std::uint8_t>((key * (key ^ 1u)) >> 8));
            update(plain);
        }
        return out;
    }

private:
    // A bare table step without the inversion that crc32() applies before and after, so the two
    // are not interchangeable.
    static std::uint32_t crc_step(std::uint32_t crc, std::uint8_t byte) {
        return static_cast<std::uint32_t>(get_crc_table()[(crc ^ byte) & 0xFF]) ^ (crc >> 8);
    }

    // The order matters: the new first key feeds the second, and the top byte of the new second
    // key feeds the third.
    void update(std::uint8_t byte) {
        keys_[0] = crc_step(keys_[0], byte);
        keys_[1] = (keys_[1] + (keys_[0] & 0xFF)) * 134775813u + 1;
        keys_[2] = crc_step(keys_[2], static_cast<std::uint8_t>(keys_[1] >> 24));
    }

    std::uint32_t keys_[3] = {0x12345678, 0x23456789, 0x34567890};
};

std::string deflated(const std::string& data) {
    z_stream stream{};
    // Negative window bits give a raw deflate stream without the zlib header and trailer, as ZIP
    // expects.
    deflateInit2(&stream, 6, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    // deflateBound leaves enough room for a single Z_FINISH call to complete, so any result but
    // Z_STREAM_END is an error.
    std::string out(deflateBound(&stream, data.size()), '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    stream.avail_in = static_cast<uInt>(data.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    if (deflate(&stream, Z_FINISH) != Z_STREAM_END) {
        throw std::runtime_error("deflate failed");
    }
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return out;
}

std::string bzip2ed(const std::string& data) {
    // Room for data that does not shrink: 1000 bytes get 1000 + 10 + 600 = 1610. length passes
    // this capacity in and returns the size actually used.
    std::string out(data.size() + data.size() / 100 + 600, '\0');
    auto length = static_cast<unsigned int>(out.size());
    if (BZ2_bzBuffToBuffCompress(out.data(), &length, const_cast<char*>(data.data()),
                                 static_cast<unsigned int>(data.size()), 9, 0, 0) != BZ_OK) {
        throw std::runtime_error("bzip2 failed");
    }
    out.resize(length);
    return out;
}

// The ZIP form: version, size of the properties, the properties, the raw LZMA1 stream.
std::string lzma_compressed(const std::string& data, bool end_marker) {
    lzma_options_lzma options{};
    lzma_lzma_preset(&options, 6);
    // When allowed, the marker ends the stream itself; otherwise a reader must rely on the
    // recorded size. build_zip sets flag 0x0002 from the same member field, and the two must
    // agree.
    options.ext_flags = end_marker ? LZMA_LZMA1EXT_ALLOW_EOPM : 0;
    lzma_filter filters[2] = {{LZMA_FILTER_LZMA1EXT, &options}, {LZMA_VLI_UNKNOWN, nullptr}};
    std::uint8_t properties[5];
    lzma_properties_encode(&filters[0], properties);
    std::string out = {char(9), char(20), char(5), char(0)};
    out.append(reinterpret_cast<const char*>(properties), 5);
    std::string stream(data.size() + data.size() / 2 + 1024, '\0');
    std::size_t written = 0;
    if (lzma_raw_buffer_encode(filters, nullptr, reinterpret_cast<const std::uint8_t*>(data.data()),
                               data.size(), reinterpret_cast<std::uint8_t*>(stream.data()),
                               &written, stream.size()) != LZMA_OK) {
        throw std::runtime_error("lzma failed");
    }
    return out + stream.substr(0, written);
}

}  // namespace

// Any method other than 8, 12 or 14 leaves the data as it is, while build_zip still records that
// method number.
std::string compressed_payload(const BuiltMember& member) {
    switch (member.method) {
    case 8: return deflated(member.data);
    case 12: return bzip2ed(member.data);
    case 14: return lzma_compressed(member.data, member.lzma_end_marker);
    default: return member.data;
    }
}

std::string unicode_path_field(const std::string& stored_name, const std::string& unicode_name) {
    std::string field;
    put16(field, 0x7075);
    // The length counts one version byte, the four CRC bytes and the name, so a three-byte name
    // gives 8.
    put16(field, static_cast<std::uint32_t>(5 + unicode_name.size()));
    field += char(1);
    // The CRC covers the name as stored in the header, letting a reader ignore this field if that
    // name was changed later.
    put32(field,
          static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(stored_name.data()),
                                           static_cast<uInt>(stored_name.size()))));
    return field + unicode_name;
}

std::string build_zip(const std::vector<BuiltMember>& members,
                      const std::vector<std::size_t>& directory_order) {
    std::string archive;
    std::vector<std::string> entries;
    for (const BuiltMember& member : members) {
        std::string payload = member.payload.value_or(compressed_payload(member));
        const auto crc = member.recorded_crc.value_or(
            static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(member.data.data()),
                                             static_cast<uInt>(member.data.size()))));
        // Encryption comes after compression and before the size is taken, so the compressed size
        // includes the 12-byte header: 5 stored bytes are recorded as 17. An overridden CRC also
        // reaches the cipher's check byte.
        if (member.password) {
            payload = ZipCrypto(*member.password).encrypt(payload, crc);
        }
        const auto size =
            member.recorded_size.value_or(static_cast<std::uint32_t>(member.data.size()));
        const auto compressed_size =
            member.recorded_compressed_size.value_or(static_cast<std::uint32_t>(payload.size()));
        // The derived bits are added to the caller's flags and never clear any; an encrypted LZMA
        // member with an end marker gets at least 0x0003.
        const std::uint16_t flags = member.flags |
                                    ((member.method == 14 && member.lzma_end_marker) ? 0x0002 : 0) |
                                    (member.password ? 0x0001 : 0);
        const std::uint16_t needed = member.method == 14 ? 63 : 20;
        // Taken before the local header is appended, since the directory entry must point at its
        // first byte.
        const auto offset = static_cast<std::uint32_t>(archive.size());

        put32(archive, 0x04034b50);
        put16(archive, needed);
        put16(archive, flags);
        put16(archive, member.method);
        put16(archive, 0);       // time
        put16(archive, 0x5821);  // date: 2024-01-01
        // This override touches the local header alone; the directory entry below keeps crc,
        // compressed_size and size, so the two can differ.
        const auto local =
            member.local_values.value_or(std::array<std::uint32_t, 3>{crc, compressed_size, size});
        put32(archive, local[0]);
        put32(archive, local[1]);
        put32(archive, local[2]);
        put16(archive, static_cast<std::uint32_t>(member.name.size()));
        put16(archive, static_cast<std::uint32_t>(member.extra.size()));
        archive += member.name;
        archive += member.extra;
        archive += payload;

        std::string directory;
        put32(directory, 0x02014b50);
        put16(directory, (3 << 8) | 30);  // made by Unix
        put16(directory, needed);
        put16(directory, flags);
        put16(directory, member.method);
        put16(directory, 0);
        put16(directory, 0x5821);
        put32(directory, crc);
        put32(directory, compressed_size);
        put32(directory, size);
        put16(directory, static_cast<std::uint32_t>(member.name.size()));
        put16(directory, static_cast<std::uint32_t>(member.extra.size()));
        put16(directory, 0);  // comment
        put16(directory, 0);  // disk
        put16(directory, 0);  // internal attributes
        // The Unix mode sits in the upper half of the external attributes: octal 100644 is 0x81A4
        // and becomes 0x81A40000.
        put32(directory, member.unix_mode << 16);
        put32(directory, offset);
        directory += member.name;
        directory += member.extra;
        entries.push_back(directory);
    }
    std::string directory;
    if (directory_order.empty()) {
        for (const auto& entry : entries) {
            directory += entry;
        }
    } else {
        // Indexes may repeat or leave members out; {1, 0, 1} writes three entries, two of them for
        // the same data. An index out of range throws std::out_of_range. An empty order means all
        // members in their given order.
        for (const std::size_t index : directory_order) {
            directory += entries.at(index);
        }
    }
    const auto directory_offset = static_cast<std::uint32_t>(archive.size());
    archive += directory;
    put32(archive, 0x06054b50);
    put16(archive, 0);
    put16(archive, 0);
    // Counts directory entries rather than members, so it stays right when the order repeats or
    // skips some.
    const auto count = static_cast<std::uint32_t>(directory_order.empty() ? members.size()
                                                                          : directory_order.size());
    put16(archive, count);
    put16(archive, count);
    put32(archive, static_cast<std::uint32_t>(directory.size()));
    put32(archive, directory_offset);
    put16(archive, 0);
    return archive;
}

// Replaces any existing content, and treats a short write as a failure just like a failed open.
void write_bytes(const QString& path, const std::string& bytes) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        file.write(bytes.data(), static_cast<qint64>(bytes.size())) !=
            static_cast<qint64>(bytes.size())) {
        throw std::runtime_error("cannot write " + path.toStdString());
    }
}
