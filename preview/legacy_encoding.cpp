#include "preview/legacy_encoding.h"

#include <QByteArray>
#include <iconv.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <optional>
#include <vector>

namespace {

// expat's description of each first byte, plus the code points of the multi-byte sequences
// that start with it: indexed by the trail byte for two-byte sequences, by
// (second << 8 | third) for three-byte ones. 0 marks a malformed sequence: no multi-byte
// sequence of these encodings stands for U+0000.
struct DecodingTable {
    std::array<int, 256> map{};
    std::array<std::vector<std::uint16_t>, 256> sequences;
};

enum class Outcome { Complete, Incomplete, Malformed };

struct Decoded {
    Outcome outcome;
    std::uint32_t code_point;
};

class SequenceDecoder {
public:
    explicit SequenceDecoder(const char* iconv_name)
        : descriptor_(iconv_open("UTF-32LE", iconv_name)) {}
    ~SequenceDecoder() {
        if (valid()) {
            iconv_close(descriptor_);
        }
    }
    SequenceDecoder(const SequenceDecoder&) = delete;
    SequenceDecoder& operator=(const SequenceDecoder&) = delete;

    bool valid() const { return descriptor_ != reinterpret_cast<iconv_t>(-1); }

    // Decodes exactly one character from the `length` bytes, or says why it cannot.
    Decoded decode(const unsigned char* bytes, std::size_t length) {
        iconv(descriptor_, nullptr, nullptr, nullptr, nullptr);
        char in[4];
        std::memcpy(in, bytes, length);
        char* in_next = in;
        std::size_t in_left = length;
        unsigned char out[8];
        char* out_next = reinterpret_cast<char*>(out);
        std::size_t out_left = sizeof out;
        if (iconv(descriptor_, &in_next, &in_left, &out_next, &out_left) == std::size_t(-1)) {
            return {errno == EINVAL ? Outcome::Incomplete : Outcome::Malformed, 0};
        }
        if (in_left != 0 || sizeof out - out_left != 4) {
            return {Outcome::Malformed, 0};
        }
        const std::uint32_t code_point = std::uint32_t(out[0]) | std::uint32_t(out[1]) << 8 |
                                         std::uint32_t(out[2]) << 16 | std::uint32_t(out[3]) << 24;
        return {Outcome::Complete, code_point};
    }

private:
    iconv_t descriptor_;
};

// expat takes only characters of the Basic Multilingual Plane from such an encoding.
bool fits_expat(const Decoded& decoded) {
    return decoded.outcome == Outcome::Complete && decoded.code_point != 0 &&
           decoded.code_point <= 0xFFFF;
}

// Fills the entries of one lead byte; it stays malformed when no sequence starting with it
// decodes.
void describe_lead_byte(SequenceDecoder& decoder, unsigned char lead, DecodingTable& table) {
    unsigned char bytes[3] = {lead, 0, 0};
    std::vector<std::uint16_t> two_byte(256);
    bool any_two_byte = false;
    std::vector<unsigned char> longer_seconds;
    for (unsigned second = 0; second < 256; ++second) {
        bytes[1] = static_cast<unsigned char>(second);
        const Decoded decoded = decoder.decode(bytes, 2);
        if (fits_expat(decoded)) {
            two_byte[second] = static_cast<std::uint16_t>(decoded.code_point);
            any_two_byte = true;
        } else if (decoded.outcome == Outcome::Incomplete) {
            longer_seconds.push_back(bytes[1]);
        }
    }
    if (any_two_byte) {
        table.map[lead] = -2;
        table.sequences[lead] = std::move(two_byte);
        return;
    }
    std::vector<std::uint16_t> three_byte(256 * 256);
    bool any_three_byte = false;
    for (const unsigned char second : longer_seconds) {
        bytes[1] = second;
        for (unsigned third = 0; third < 256; ++third) {
            bytes[2] = static_cast<unsigned char>(third);
            const Decoded decoded = decoder.decode(bytes, 3);
            if (fits_expat(decoded)) {
                three_byte[std::size_t(second) << 8 | third] =
                    static_cast<std::uint16_t>(decoded.code_point);
                any_three_byte = true;
            }
        }
    }
    if (any_three_byte) {
        table.map[lead] = -3;
        table.sequences[lead] = std::move(three_byte);
    }
}

std::optional<DecodingTable> build_table(const char* iconv_name) {
    SequenceDecoder decoder(iconv_name);
    if (!decoder.valid()) {
        return std::nullopt;
    }
    DecodingTable table;
    table.map.fill(-1);
    for (unsigned byte = 0; byte < 256; ++byte) {
        const unsigned char lead = static_cast<unsigned char>(byte);
        const Decoded single = decoder.decode(&lead, 1);
        if (single.outcome == Outcome::Incomplete) {
            describe_lead_byte(decoder, lead, table);
        } else if (single.outcome == Outcome::Complete && single.code_point <= 0xFFFF) {
            table.map[byte] = static_cast<int>(single.code_point);
        }
    }
    return table;
}

int XMLCALL convert_sequence(void* data, const char* sequence) {
    const auto& table = *static_cast<const DecodingTable*>(data);
    const auto* bytes = reinterpret_cast<const unsigned char*>(sequence);
    const std::size_t index =
        table.map[bytes[0]] == -2 ? bytes[1] : (std::size_t(bytes[1]) << 8 | bytes[2]);
    const int code_point = table.sequences[bytes[0]][index];
    return code_point == 0 ? -1 : code_point;
}

struct EncodingFamily {
    const char* iconv_name;
    std::array<const char*, 8> labels;  // unused places stay null
};

// Documents labelled Shift_JIS are written on Windows and hold its characters (①, ㈱, a
// backslash at 0x5C), so that label reads with the Windows table, as browsers read it.
constexpr std::array<EncodingFamily, 2> families{{
    {"CP932",
     {"Shift_JIS", "MS_Kanji", "csShiftJIS", "SJIS", "CP932", "Windows-31J", "csWindows31J",
      "MS932"}},
    {"EUC-JP",
     {"EUC-JP", "csEUCPkdFmtJapanese", "Extended_UNIX_Code_Packed_Format_for_Japanese",
      "x-euc-jp"}},
}};

// Built once, all together: the C library's converters are loaded and unloaded one at a
// time, whichever thread first meets a legacy encoding.
const DecodingTable* shared_table(std::size_t family) {
    static const auto tables = [] {
        std::array<std::optional<DecodingTable>, families.size()> built;
        for (std::size_t i = 0; i < families.size(); ++i) {
            built[i] = build_table(families[i].iconv_name);
        }
        return built;
    }();
    return tables[family] ? &*tables[family] : nullptr;
}

}  // namespace

bool describe_legacy_encoding(const XML_Char* name, XML_Encoding& info) {
    for (std::size_t family = 0; family < families.size(); ++family) {
        for (const char* label : families[family].labels) {
            if (label == nullptr || qstricmp(name, label) != 0) {
                continue;
            }
            const DecodingTable* table = shared_table(family);
            if (table == nullptr) {
                return false;
            }
            std::copy(table->map.begin(), table->map.end(), info.map);
            info.data = const_cast<DecodingTable*>(table);
            info.convert = convert_sequence;
            info.release = nullptr;
            return true;
        }
    }
    return false;
}
