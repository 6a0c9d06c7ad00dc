// Detection's readings must not depend on how the file falls into pieces, and the RE2 search
// must find the same match and value as a plain backtracking reading of the pattern, on every
// valid UTF-8 input.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "base/utf8.h"
#include "catalogue/stylesheet_pattern.h"
#include "catalogue/xml_prolog.h"
#include "catalogue/xml_text_decoding.h"
#include "tests/catalogue/stylesheet_pattern_reference.h"

namespace {

struct Decoded {
    std::string text;
    bool invalid;
    bool operator==(const Decoded&) const = default;
};

// The bytes decoded whole, and in two pieces cut at `cut`, must give the same text.
void check_decoding(std::string_view bytes, std::size_t cut) {
    for (const TextEncoding encoding :
         {TextEncoding::Utf8, TextEncoding::Utf16Little, TextEncoding::Windows932}) {
        XmlTextDecoder whole_decoder(encoding);
        const XmlTextDecoder::Piece whole = whole_decoder.decode(bytes, true);
        const Decoded at_once{std::string(whole.text), whole.invalid};
        XmlTextDecoder decoder(encoding);
        const XmlTextDecoder::Piece first = decoder.decode(bytes.substr(0, cut), false);
        Decoded in_pieces{std::string(first.text), first.invalid};
        if (!first.invalid) {
            const XmlTextDecoder::Piece second = decoder.decode(bytes.substr(first.consumed), true);
            in_pieces.text += second.text;
            in_pieces.invalid = second.invalid;
        }
        if (in_pieces != at_once || !is_valid_utf8(at_once.text)) {
            std::abort();
        }
    }
}

struct Scanned {
    std::vector<std::string> instructions;
    bool ended;
    bool operator==(const Scanned&) const = default;
};

// The prolog's instructions as found in `text` read whole, or a character at a time.
Scanned scan(std::string_view text, bool by_character) {
    Scanned scanned{{}, false};
    std::string held;
    PrologScanner scanner(
        [&](std::string_view instruction) { scanned.instructions.emplace_back(instruction); },
        held);
    if (!by_character) {
        scanned.ended = !scanner.read(text);
        return scanned;
    }
    for (std::size_t pos = 0; pos < text.size() && !scanned.ended;) {
        const std::size_t begin = pos;
        next_code_point(text, pos);
        scanned.ended = !scanner.read(text.substr(begin, pos - begin));
    }
    return scanned;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    if (size > 4096) {
        return 0;  // the reference is cubic; short inputs reach every branch
    }
    check_decoding(text, size == 0 ? 0 : data[0] % size);
    if (!is_valid_utf8(text)) {
        return 0;
    }
    const Scanned whole = scan(text, false);
    if (scan(text, true) != whole) {
        std::abort();
    }
    for (const std::string& instruction : whole.instructions) {
        if (!instruction.starts_with("<?") || instruction.find("?>", 2) != instruction.size() - 2) {
            std::abort();
        }
    }
    const auto read = read_stylesheet_instruction(text);
    if ((read ? std::optional(read->reference) : std::nullopt) !=
        reference::stylesheet_reference(text)) {
        std::abort();
    }
    return 0;
}
