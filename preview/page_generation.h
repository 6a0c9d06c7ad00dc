#pragma once

#include <string>

// The complete preview page (UTF-8) for one XML file: the XSLT route when `xslt_available`
// and a stylesheet is found inside the package whose folder is `source_root` (the route
// reads nothing outside it), else the text tree, else the error page. Never fails.
std::string generate_html_content(const std::string& file_path, bool xslt_available, const std::string& source_root);

// The source root of a file previewed on its own: its folder.
std::string folder_of(const std::string& file_path);
