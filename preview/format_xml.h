#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "preview/element_tree.h"

// How many levels below the rendered element format_xml descends. Indentation grows with
// depth, so the text grows with its square: 10,000 levels already give some 200 MB.
constexpr std::size_t max_render_depth = 10'000;

// The element and everything below it as escaped, indented markup: one line per tag or
// element, two more spaces per level, `indent` at the start of every line; no line feed at
// the end. nullopt with `error` set when the tree nests deeper than max_render_depth below
// `element`.
std::optional<std::string> format_xml(XmlElement element, std::string_view indent,
                                      std::string& error);

// The length of format_xml's text, so that a page can be built in one allocation.
std::optional<std::size_t> format_xml_size(XmlElement element, std::string_view indent,
                                           std::string& error);

// Appends format_xml's text to `out`, given its length from format_xml_size.
void append_format_xml(std::string& out, XmlElement element, std::string_view indent,
                       std::size_t size);
