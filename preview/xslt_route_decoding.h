#pragma once

#include <optional>
#include <string>
#include <string_view>

// The serialized XSLT output as UTF-8 text, decoded from `encoding` (the xsl:output encoding,
// nullptr for none, meaning UTF-8) by the same libxml2 converter that encoded it. nullopt for
// an encoding the converter does not know or bytes that are not valid in it.
std::optional<std::string> decode_xslt_output(std::string_view bytes, const char* encoding);
