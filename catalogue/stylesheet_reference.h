#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/paths.h"
#include "catalogue/package_files.h"

// The stylesheet file an XML file names in the xml-stylesheet instruction of its prolog that
// counts (the first that is no alternate, else the first alternate), or nullopt. `xml_path` is
// a native path (bytes). Reads the file only up to its root element, in bounded memory. Never
// fails towards the caller.
std::optional<std::string> detect_xml_stylesheet(const std::string& xml_path);

// The stylesheet file of the package `source_root` that an XML file names: a candidate of
// detect_xml_stylesheet that is a regular file whose real path (symbolic links resolved) lies
// inside the folder, a candidate outside counting as missing, since the XSLT route would
// refuse to read it. When no candidate is such a file, the fallback references are looked
// for from the XML file's folder, in their order, as SourceRoot::find_file looks.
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

// What else `reference` may mean as Windows tools and browsers leave references, relative to
// the XML file's folder: the reference itself, unless absolute under Windows rules; the same
// percent-decoded, being a URI reference; then the last component of each under Windows rules
// (of a drive path, the file beside the document). Empty and repeated ones left out.
std::vector<std::string> fallback_references(std::string_view reference);
