#pragma once

#include <string>

// Steps that turn the decoded XSLT output into the page text, which is written as UTF-8.

// Drops the encoding pseudo-attribute (and the white space before it) from an XML
// declaration at the very start of `text`.
void remove_declared_encoding(std::string& text);

// Sets every character encoding a <meta> element declares (charset="…", or the charset of an
// http-equiv Content-Type) to UTF-8.
void declare_utf8_charset(std::string& text);

// Wraps `text` in "<html><body>" … "</body></html>" unless it holds "<head>" or "<html>".
void wrap_as_page(std::string& text);
