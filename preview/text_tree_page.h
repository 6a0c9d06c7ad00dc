#pragma once

#include <optional>
#include <string>
#include <string_view>

// The text-tree route: the file parsed into an element tree and rendered into the page
// template (without the print button). nullopt with `error` set when the file cannot be read
// or parsed, or nests deeper than the renderer descends.
std::optional<std::string> text_tree_page(const std::string& file_path, std::string& error);

// The one-line page that reports an XML file which cannot be parsed; `error` is escaped here.
std::string error_page(std::string_view error);
