#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "catalogue/path_rules.h"

// The stylesheet file an XML file names in its xml-stylesheet instruction, or nullopt.
// `xml_path` is a native path (bytes). Never fails towards the caller.
std::optional<std::string> detect_xml_stylesheet(const std::string& xml_path);
