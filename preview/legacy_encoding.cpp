#include "preview/legacy_encoding.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "base/utf8.h"
#include "platform/code_page.h"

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
    explicit SequenceDecoder(CodePage code_page)
        : converter_(code_page, CodePageConverter::Direction::ToUtf8) {}

    bool valid() const { return converter_.valid(); }

    // Decodes exactly one character from the `length` bytes, or says why it cannot.
    Decoded decode(const unsigned char* bytes, std::size_t length) {
        std::string_view in(reinterpret_cast<const char*>(bytes), length);
        char out[8];
        std::span<char> room(out);
        switch (converter_.convert(in, room)) {
        case CodePageConverter::Stop::Complete: break;
        case CodePageConverter::Stop::Truncated: return {Outcome::Incomplete, 0};
        default: return {Outcome::Malformed, 0};
        }
        const std::string_view text(out, sizeof out - room.size());
        std::size_t pos = 0;
        if (text.empty() || !is_valid_utf8(text)) {
            return {Outcome::Malformed, 0};
        }
        const char32_t code_point = next_code_point(text, pos);
        if (pos != text.size()) {
            return {Outcome::Malformed, 0};
        }
        return {Outcome::Complete, static_cast<std::uint32_t>(code_point)};
    }

private:
    CodePageConverter converter_;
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

std::optional<DecodingTable> build_table(CodePage code_page) {
    SequenceDecoder decoder(code_page);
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

// Built once, all together: the C library's converters are loaded and unloaded one at a
// time, whichever thread first meets a legacy encoding.
const DecodingTable* shared_table(CodePage code_page) {
    static const auto tables = [] {
        return std::array{build_table(CodePage::Windows932), build_table(CodePage::EucJp)};
    }();
    const auto& table = tables[code_page == CodePage::Windows932 ? 0 : 1];
    return table ? &*table : nullptr;
}

}  // namespace

bool describe_legacy_encoding(const XML_Char* name, XML_Encoding& info) {
    const std::optional<CodePage> code_page = code_page_for_label(name);
    if (!code_page) {
        return false;
    }
    const DecodingTable* table = shared_table(*code_page);
    if (table == nullptr) {
        return false;
    }
    std::copy(table->map.begin(), table->map.end(), info.map);
    info.data = const_cast<DecodingTable*>(table);
    info.convert = convert_sequence;
    info.release = nullptr;
    return true;
}
