#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// One exported document as the index lists it; paths relative to the output folder.
struct IndexItem {
    std::string display;   // the list's text, marker included
    std::string exported;  // the XML file's copy
    std::string page;
    std::optional<std::string> pdf;
};

// The output folder's index.html: every item in the given order, linked to its page (and
// PDF), in the window's look. Names are shown as UTF-8 (a byte that is none shows as U+FFFD)
// with their hidden controls visible, and escaped; links are percent-encoded relative URLs.
std::string index_page(std::string_view source_label, const std::vector<IndexItem>& items);
