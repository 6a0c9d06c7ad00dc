/*
 * Works out the encoding of an XML document from its first bytes and turns its text into UTF-8
 * piece by piece. Byte signatures are tried first, then the label in the XML declaration, and
 * UTF-8 is assumed when there is neither. The decoder made for that encoding reports the text, the
 * number of bytes it used and whether it met invalid input. Bytes it did not use without calling
 * them invalid begin an unfinished character and must come again at the front of the next piece.
 */
#include "catalogue/xml_text_decoding.h"

#include <algorithm>

#include "base/text.h"
#include "base/utf8.h"
#include "platform/code_page.h"

namespace {

bool is_label(std::string_view label, std::initializer_list<std::string_view> names) {
    return std::any_of(names.begin(), names.end(), [label](std::string_view name) {
        return equals_ignoring_ascii_case(label, name);
    });
}

std::size_t skip_space(std::string_view text, std::size_t pos) {
    while (pos < text.size() && is_xml_space(text[pos])) {
        ++pos;
    }
    return pos;
}

// The bytes at the end of `bytes` that begin a UTF-8 sequence without finishing it.
std::size_t unfinished_utf8_tail(std::string_view bytes) {
    // Steps back over continuation bytes to the lead byte. A tail of E3 81 stops at `back` 2 with
    // a length of 3, so 2 bytes are held back. Complete sequences give 0, as do three continuation
    // bytes without a lead in reach, which are left to the validity check.
    for (std::size_t back = 1; back <= std::min<std::size_t>(3, bytes.size()); ++back) {
        const auto c = static_cast<unsigned char>(bytes[bytes.size() - back]);
        if ((c & 0xC0) == 0x80) {
            continue;
        }
        const std::size_t length = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
        return length > back ? back : 0;
    }
    return 0;
}

}  // namespace

std::optional<XmlEncoding> utf16_signature(std::string_view head) {
    if (head.starts_with("\xFF\xFE")) {
        return XmlEncoding{TextEncoding::Utf16Little, 2};
    }
    if (head.starts_with("\xFE\xFF")) {
        return XmlEncoding{TextEncoding::Utf16Big, 2};
    }
    // Without a mark, the zero bytes around "<?" show the byte order. The explicit length keeps
    // the literal from ending at its first zero byte.
    if (head.starts_with(std::string_view("<\0?\0", 4))) {
        return XmlEncoding{TextEncoding::Utf16Little, 0};
    }
    if (head.starts_with(std::string_view("\0<\0?", 4))) {
        return XmlEncoding{TextEncoding::Utf16Big, 0};
    }
    return std::nullopt;
}

std::optional<XmlEncoding> xml_encoding(std::string_view head) {
    if (const auto utf16 = utf16_signature(head)) {
        return utf16;
    }
    // A UTF-8 mark outweighs whatever the declaration says. The offset stays 0 for it, so the mark
    // remains in the text.
    const std::optional<std::string_view> label =
        head.starts_with("\xEF\xBB\xBF") ? std::nullopt : declared_encoding(head);
    if (!label || is_label(*label, {"UTF-8", "UTF8"})) {
        return XmlEncoding{TextEncoding::Utf8, 0};
    }
    if (is_label(*label, {"ISO-8859-1", "ISO_8859-1", "ISO_8859-1:1987", "latin1", "l1", "IBM819",
                          "CP819", "csISOLatin1", "iso-ir-100"})) {
        return XmlEncoding{TextEncoding::Latin1, 0};
    }
    if (is_label(*label, {"US-ASCII", "ASCII", "ANSI_X3.4-1968", "us", "csASCII", "ISO646-US"})) {
        return XmlEncoding{TextEncoding::Ascii, 0};
    }
    if (const std::optional<CodePage> code_page = code_page_for_label(*label)) {
        return XmlEncoding{
            *code_page == CodePage::Windows932 ? TextEncoding::Windows932 : TextEncoding::EucJp, 0};
    }
    return std::nullopt;  // UTF-16 without its byte order, or an encoding we do not read
}

std::optional<std::string_view> declared_encoding(std::string_view text) {
    // White space must follow, so that "<?xml-stylesheet" is not taken for the declaration.
    constexpr std::string_view start = "<?xml";
    if (!text.starts_with(start) || text.size() == start.size() ||
        !is_xml_space(text[start.size()])) {
        return std::nullopt;
    }
    // A declaration cut off before its end yields no label, which `xml_encoding` then treats as
    // UTF-8.
    const std::size_t end = text.find("?>");
    if (end == std::string_view::npos) {
        return std::nullopt;
    }
    const std::string_view declaration = text.substr(0, end);
    std::size_t pos = start.size();
    // version="…" encoding="…" standalone="…": name, "=", a quoted value, each pair after
    // white space.
    while ((pos = skip_space(declaration, pos)) < declaration.size()) {
        // For version="1.0" encoding="EUC-JP", the first round reads the version pair and moves
        // past its closing quote; the second returns EUC-JP as a view into `text`. Anything that
        // breaks the name, "=", quoted value pattern ends the search without a label.
        const std::size_t name_begin = pos;
        while (pos < declaration.size() && !is_xml_space(declaration[pos]) &&
               declaration[pos] != '=') {
            ++pos;
        }
        const std::string_view name = declaration.substr(name_begin, pos - name_begin);
        pos = skip_space(declaration, pos);
        if (pos >= declaration.size() || declaration[pos] != '=') {
            return std::nullopt;
        }
        pos = skip_space(declaration, pos + 1);
        if (pos >= declaration.size() || (declaration[pos] != '"' && declaration[pos] != '\'')) {
            return std::nullopt;
        }
        // The value ends at the kind of quote that opened it, so the other kind may stand inside.
        const std::size_t close = declaration.find(declaration[pos], pos + 1);
        if (close == std::string_view::npos) {
            return std::nullopt;
        }
        if (name == "encoding") {
            return declaration.substr(pos + 1, close - pos - 1);
        }
        pos = close + 1;
    }
    return std::nullopt;
}

XmlTextDecoder::XmlTextDecoder(TextEncoding encoding) : encoding_(encoding) {
    // Only these two encodings get a converter; the end of `decode` relies on it, while the others
    // are decoded without one.
    if (encoding == TextEncoding::Windows932 || encoding == TextEncoding::EucJp) {
        converter_ = std::make_unique<CodePageConverter>(
            encoding == TextEncoding::Windows932 ? CodePage::Windows932 : CodePage::EucJp,
            CodePageConverter::Direction::ToUtf8);
    }
}

XmlTextDecoder::~XmlTextDecoder() = default;

// The returned text points into either `bytes` or `text_`, and the next call may overwrite the
// latter. `at_end` turns an unfinished character from something to wait for into invalid input.
XmlTextDecoder::Piece XmlTextDecoder::decode(std::string_view bytes, bool at_end) {
    const std::size_t size = bytes.size();
    switch (encoding_) {
    case TextEncoding::Utf8: {
        // The text is the bytes themselves, once they are known to be valid.
        const std::size_t whole = at_end ? size : size - unfinished_utf8_tail(bytes);
        // The quick check covers the usual case; the exact end of the valid part is looked for
        // only after it fails.
        if (is_valid_utf8(bytes.substr(0, whole))) {
            return {bytes.substr(0, whole), whole, false};
        }
        const std::size_t valid = valid_utf8_prefix(bytes.substr(0, whole));
        return {bytes.substr(0, valid), valid, true};
    }
    case TextEncoding::Utf16Little:
    case TextEncoding::Utf16Big: {
        const bool little = encoding_ == TextEncoding::Utf16Little;
        const auto unit = [&](std::size_t i) {
            const auto first = static_cast<unsigned char>(bytes[i]);
            const auto second = static_cast<unsigned char>(bytes[i + 1]);
            return little ? char32_t(first | second << 8) : char32_t(first << 8 | second);
        };
        // At most three bytes of UTF-8 for each unit of two.
        text_.resize(std::max(text_.size(), size / 2 * 3 + 4));
        char* const begin = text_.data();
        char* out = begin;
        const auto written = [&] {
            return std::string_view(begin, static_cast<std::size_t>(out - begin));
        };
        std::size_t i = 0;
        for (; i + 1 < size; i += 2) {
            char32_t c = unit(i);
            if (c >= 0xDC00 && c <= 0xDFFF) {
                return {written(), i, true};  // a low surrogate without its high one
            }
            if (c >= 0xD800 && c <= 0xDBFF) {
                // Leaving `i` at the high surrogate keeps it out of the count of used bytes, so
                // the caller supplies it again.
                if (i + 3 >= size) {
                    break;  // its low surrogate comes with the next piece
                }
                const char32_t low = unit(i + 2);
                if (low < 0xDC00 || low > 0xDFFF) {
                    return {written(), i, true};
                }
                // D83D DE00 gives 0x10000 + 0xF400 + 0x200 = U+1F600. The extra step of 2 skips
                // the low surrogate.
                c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
                i += 2;
            }
            out = put_utf8(out, c);
        }
        // Left over here is an odd byte or a high surrogate lacking its partner; at the end of the
        // input either is invalid.
        return {written(), i, at_end && i != size};
    }
    case TextEncoding::Latin1: {
        // Each byte becomes at most two: E9 turns into C3 A9.
        text_.resize(std::max(text_.size(), size * 2));
        char* const begin = text_.data();
        char* out = begin;
        for (const char byte : bytes) {
            out = put_utf8(out, static_cast<unsigned char>(byte));
        }
        return {std::string_view(begin, static_cast<std::size_t>(out - begin)), size, false};
    }
    case TextEncoding::Ascii: {
        // ASCII is already UTF-8, so the bytes are passed on uncopied up to the first one with its
        // top bit set.
        const auto high = std::find_if(bytes.begin(), bytes.end(), [](char c) {
            return static_cast<unsigned char>(c) >= 0x80;
        });
        const auto valid = static_cast<std::size_t>(high - bytes.begin());
        return {bytes.substr(0, valid), valid, valid != size};
    }
    case TextEncoding::Windows932:
    case TextEncoding::EucJp: break;
    }
    // A converter that is not valid makes every piece fail with nothing consumed.
    if (!converter_->valid()) {
        return {{}, 0, true};
    }
    // Japanese text takes three bytes in UTF-8 for two in either code page; a half-width
    // katakana three for one, which the growth below serves.
    text_.resize(std::max(text_.size(), size + size / 2 + 16));
    std::string_view in = bytes;
    std::size_t written = 0;
    while (true) {
        // The span is formed anew each round because the resize below may move the memory.
        // Resizing keeps the first `written` bytes, and `in` already stands at the input still to
        // convert, so the work continues where it stopped.
        std::span<char> out = std::span<char>(text_).subspan(written);
        const CodePageConverter::Stop stop = converter_->convert(in, out);
        written = text_.size() - out.size();
        if (stop == CodePageConverter::Stop::OutputFull) {
            text_.resize(text_.size() * 2);
            continue;
        }
        // A character cut off at the end of a piece is no error before the last piece; its bytes
        // remain in `in` and are not counted as used.
        const bool invalid = stop == CodePageConverter::Stop::Invalid ||
                             (stop == CodePageConverter::Stop::Truncated && at_end);
        return {std::string_view(text_).substr(0, written), size - in.size(), invalid};
    }
}
