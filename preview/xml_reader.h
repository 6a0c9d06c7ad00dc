#pragma once

#include <string>
#include <string_view>

#include "base/result.h"

// What a document holds, handed over while it is parsed. Names come as expat writes them:
// "uri}local" for a name in a namespace, the bare local name otherwise (braced_name makes
// the "{uri}local" form). Namespace declarations are not attributes.
class XmlContent {
public:
    virtual ~XmlContent() = default;

    // `attributes` holds name, value, name, value, ... and ends with nullptr: those of the
    // start tag in order, then the defaults of the internal DTD subset. Values are the parsed
    // values, references replaced and white space normalised.
    virtual void start_element(const char* name, const char** attributes) = 0;
    virtual void end_element(const char* name) = 0;
    // Character data in pieces, references replaced and CDATA sections as plain text.
    // Comments and processing instructions give nothing, so the data on both sides of one
    // arrive one after the other. Nothing outside the root element arrives.
    virtual void text(std::string_view text) = 0;
    // Asked between chunks of input: true ends the reading there, without a failure.
    virtual bool finished() const { return false; }
};

// "{uri}local" for expat's "uri}local", the name itself when it has no namespace.
std::string braced_name(std::string_view expat_name);

// Parses a document with expat, handing its content over as it goes: namespace-aware,
// non-validating, no external DTD and no external entity read; the internal DTD subset's
// entities and attribute defaults apply. Accepts UTF-8, UTF-16, ISO-8859-1, US-ASCII and the
// legacy Japanese encodings. A failure holds the parser's description with line and
// column, or the system's description when the file cannot be read); the content handed over
// until then is to be thrown away.
Result<> read_xml_file(const std::string& path, XmlContent& content);
Result<> read_xml(std::string_view document, XmlContent& content);
