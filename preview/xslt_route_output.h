#pragma once

#include <string>

// Steps that turn the decoded XSLT output into the page text, which is written as UTF-8.

// Drops the encoding pseudo-attribute (and the white space before it) from an XML
// declaration at the very start of `text`.
void remove_declared_encoding(std::string& text);

// Sets every character encoding a <meta> element declares (charset="…", or the charset of an
// http-equiv Content-Type) to UTF-8.
void declare_utf8_charset(std::string& text);

// Disarms what would make the browser reach a server on its own although the page's policy
// forbids every request: a <meta> order other than the content type (a refresh above all),
// a <link> preconnect or DNS prefetch, the source of a frame. The attribute is renamed
// "data-disarmed-…", so the markup keeps its shape.
void disarm_network_orders(std::string& text);

// Wraps `text` in "<html><body>" … "</body></html>" unless it holds "<head>" or "<html>".
void wrap_as_page(std::string& text);
