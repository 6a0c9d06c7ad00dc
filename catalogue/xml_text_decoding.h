#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/code_page.h"

// The encodings a document's text is read in: UTF-8, UTF-16, ISO-8859-1, US-ASCII and the
// Japanese code pages (Shift_JIS with the Windows table, EUC-JP).
enum class TextEncoding { Utf8, Utf16Little, Utf16Big, Latin1, Ascii, Windows932, EucJp };

struct XmlEncoding {
    TextEncoding encoding;
    std::size_t mark_bytes;  // a UTF-16 byte-order mark, not part of the text
};

// How an XML processor reads a file that starts with `head`: a UTF-16 byte-order mark (or
// "<?" in UTF-16 without one), else the encoding the XML declaration names (a UTF-8 mark
// overrides it). nullopt for an encoding not read here. `head` needs to hold the declaration.
std::optional<XmlEncoding> xml_encoding(std::string_view head);

// The UTF-16 encoding that `head` announces by its byte-order mark or by "<?" in UTF-16.
std::optional<XmlEncoding> utf16_signature(std::string_view head);

// The value of the encoding pseudo-attribute of an XML declaration at the very start of
// `text` (read as ASCII), or nullopt when there is no declaration or it names none.
std::optional<std::string_view> declared_encoding(std::string_view text);

// Decodes a file's bytes to UTF-8 one piece at a time, so that no more than a piece is ever
// held: each piece is decoded up to its last whole character, and the caller hands the
// unread rest in again at the front of the next piece. Linear time.
class XmlTextDecoder {
public:
    explicit XmlTextDecoder(TextEncoding encoding);
    ~XmlTextDecoder();
    XmlTextDecoder(const XmlTextDecoder&) = delete;
    XmlTextDecoder& operator=(const XmlTextDecoder&) = delete;

    struct Piece {
        std::string_view text;  // valid UTF-8, until the next call
        std::size_t consumed;   // bytes of the input that `text` holds
        bool invalid;           // the bytes after `consumed` are not text in this encoding
    };

    // `at_end`: no bytes follow, so a character cut short is invalid rather than unread.
    Piece decode(std::string_view bytes, bool at_end);

private:
    TextEncoding encoding_;
    std::unique_ptr<CodePageConverter> converter_;
    std::string text_;
};
