#include "catalogue/xml_text_decoding.h"

#include <algorithm>
#include <new>

#include "base/text.h"
#include "base/utf8.h"
#include "catalogue/code_page.h"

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

enum class ByteOrder { Little, Big };

std::optional<std::string> utf16_to_utf8(std::string_view bytes, ByteOrder order) {
    if (bytes.size() % 2 != 0) {
        return std::nullopt;
    }
    const auto unit = [&](std::size_t i) {
        const auto first = static_cast<unsigned char>(bytes[i]);
        const auto second = static_cast<unsigned char>(bytes[i + 1]);
        return order == ByteOrder::Little ? char32_t(first | second << 8)
                                          : char32_t(first << 8 | second);
    };
    std::string text;
    text.reserve(bytes.size() / 2 * 3);
    for (std::size_t i = 0; i < bytes.size(); i += 2) {
        char32_t c = unit(i);
        if (c >= 0xDC00 && c <= 0xDFFF) {
            return std::nullopt;  // a low surrogate without its high one
        }
        if (c >= 0xD800 && c <= 0xDBFF) {
            if (i + 3 >= bytes.size()) {
                return std::nullopt;
            }
            const char32_t low = unit(i + 2);
            if (low < 0xDC00 || low > 0xDFFF) {
                return std::nullopt;
            }
            c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
            i += 2;
        }
        append_utf8(text, c);
    }
    return text;
}

std::optional<std::string> latin1_to_utf8(std::string_view bytes) {
    std::string text;
    text.reserve(bytes.size() * 2);
    for (const char byte : bytes) {
        append_utf8(text, static_cast<unsigned char>(byte));
    }
    return text;
}

std::optional<std::string> checked_utf8(std::string_view bytes) {
    if (!is_valid_utf8(bytes)) {
        return std::nullopt;
    }
    return std::string(bytes);
}

std::optional<std::string> ascii(std::string_view bytes) {
    if (std::any_of(bytes.begin(), bytes.end(),
                    [](char c) { return static_cast<unsigned char>(c) >= 0x80; })) {
        return std::nullopt;
    }
    return std::string(bytes);
}

std::optional<std::string> decode_declared(std::string_view bytes) {
    const std::optional<std::string_view> label = declared_encoding(bytes);
    if (!label || is_label(*label, {"UTF-8", "UTF8"})) {
        return checked_utf8(bytes);
    }
    if (is_label(*label, {"ISO-8859-1", "ISO_8859-1", "ISO_8859-1:1987", "latin1", "l1", "IBM819",
                          "CP819", "csISOLatin1", "iso-ir-100"})) {
        return latin1_to_utf8(bytes);
    }
    if (is_label(*label, {"US-ASCII", "ASCII", "ANSI_X3.4-1968", "us", "csASCII", "ISO646-US"})) {
        return ascii(bytes);
    }
    if (const std::optional<CodePage> code_page = code_page_for_label(*label)) {
        return code_page_to_utf8(*code_page, bytes);
    }
    return std::nullopt;  // UTF-16 without its byte order, or an encoding we do not read
}

}  // namespace

std::optional<std::string_view> declared_encoding(std::string_view text) {
    constexpr std::string_view start = "<?xml";
    if (!text.starts_with(start) || text.size() == start.size() ||
        !is_xml_space(text[start.size()])) {
        return std::nullopt;
    }
    const std::size_t end = text.find("?>");
    if (end == std::string_view::npos) {
        return std::nullopt;
    }
    const std::string_view declaration = text.substr(0, end);
    std::size_t pos = start.size();
    // version="…" encoding="…" standalone="…": name, "=", a quoted value, each pair after
    // white space.
    while ((pos = skip_space(declaration, pos)) < declaration.size()) {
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

std::optional<std::string> decode_xml_text(std::string_view bytes) {
    try {
        if (bytes.starts_with("\xFF\xFE")) {
            return utf16_to_utf8(bytes.substr(2), ByteOrder::Little);
        }
        if (bytes.starts_with("\xFE\xFF")) {
            return utf16_to_utf8(bytes.substr(2), ByteOrder::Big);
        }
        if (bytes.starts_with(std::string_view("<\0?\0", 4))) {
            return utf16_to_utf8(bytes, ByteOrder::Little);
        }
        if (bytes.starts_with(std::string_view("\0<\0?", 4))) {
            return utf16_to_utf8(bytes, ByteOrder::Big);
        }
        if (bytes.starts_with("\xEF\xBB\xBF")) {
            return checked_utf8(bytes);  // a UTF-8 mark overrides any declaration
        }
        return decode_declared(bytes);
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    }
}
