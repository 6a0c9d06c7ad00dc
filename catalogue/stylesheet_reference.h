#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/paths.h"
#include "catalogue/package_files.h"

// The stylesheet file an XML file names in the xml-stylesheet instruction of its prolog that
// counts (the first that is no alternate, else the first alternate), or nullopt. `xml_path` is
// a native path (bytes). Reads the file only up to its root element, in bounded memory. Never
// fails towards the caller.
std::optional<std::string> detect_xml_stylesheet(const std::string& xml_path);

// The stylesheet detect_xml_stylesheet finds, when it is a regular file whose real path
// (symbolic links resolved) lies inside the folder `source_root`: a stylesheet outside the
// package counts as missing, since the XSLT route would refuse to read it.
std::optional<std::string> detect_package_stylesheet(const std::string& xml_path,
                                                     SourceRoot& source_root);

// The two paths at which the stylesheet named by `reference` is looked for, in this order:
// the reference itself when absolute, else joined to the XML file's directory; then the
// reference's last component joined to that directory.
struct StylesheetCandidates {
    std::string first;
    std::string second;
};
StylesheetCandidates stylesheet_candidates(std::string_view xml_path, std::string_view reference,
                                           PathRules rules);
