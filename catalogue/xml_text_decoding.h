#pragma once

#include <optional>
#include <string>
#include <string_view>

// The text of an XML file that is not stored in UTF-8, as UTF-8, read the way an XML
// processor reads it: a UTF-16 byte-order mark (or "<?" in UTF-16 without one), else the
// encoding the XML declaration names. Understood encodings: UTF-8, UTF-16, ISO-8859-1,
// US-ASCII and the Japanese code pages (Shift_JIS with the Windows table, EUC-JP).
// nullopt when the encoding is unknown or any byte is not valid in it. Linear time.
std::optional<std::string> decode_xml_text(std::string_view bytes);

// The value of the encoding pseudo-attribute of an XML declaration at the very start of
// `text` (read as ASCII), or nullopt when there is no declaration or it names none.
std::optional<std::string_view> declared_encoding(std::string_view text);
