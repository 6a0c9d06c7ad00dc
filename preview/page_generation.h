#pragma once

#include <string>

// The complete preview page (UTF-8) for one XML file: the XSLT route when `xslt_available`
// and a stylesheet is found, else the text tree, else the error page. Never fails.
std::string generate_html_content(const std::string& file_path, bool xslt_available);
