#pragma once

#include <libxml/tree.h>

#include <string>
#include <string_view>

// Makes the relative references of a stylesheet's result (images, style sheets, scripts,
// links, forms) resolve against `folder_uri`, the file URI of the document's folder ending in
// "/", by writing them out in full: the page is read from elsewhere, and the browser would
// otherwise resolve them against that place. Fragment-only references ("#sec1") keep pointing
// into the page, absolute ones stay as they are. A <base> counts for nothing: the page's
// policy and its confinement disarm it.
void resolve_references_against(xmlDocPtr result, const std::string& folder_uri);

// `reference` resolved against `folder_uri` as written out by resolve_references_against,
// or empty when it stays as it is.
std::string resolved_reference(std::string_view reference, std::string_view folder_uri);

// `text` appended to `out` as a browser writes out a URL it is given: spaces, controls,
// non-ASCII and the few others a browser would itself encode are percent-encoded; "%" stays,
// being an escape already, and "\" becomes "/", as browsers read it.
void append_url_bytes(std::string& out, std::string_view text);
