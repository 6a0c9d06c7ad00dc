#pragma once

#include <string>
#include <string_view>

// The Content-Security-Policy <meta> every preview page carries as its first element. The
// page may show local files, data: URLs and inline styles and run the print button's click
// handler, and nothing else: no request reaches the network (a stylesheet's output could
// otherwise send the document's data away in an image URL), no other script runs, no form is
// sent, no frame is loaded.
extern const std::string_view page_policy_meta;

// Puts page_policy_meta before the first element of a stylesheet's page: after a leading XML
// declaration, processing instructions and document type declaration, which keep their place
// (a document type after an element would put the browser into quirks mode).
void insert_page_policy(std::string& page);
