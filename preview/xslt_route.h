#pragma once

#include <optional>
#include <string>

#include "preview/page_generation.h"

// The XSLT route: the stylesheet applied to the XML file with libxml2, libxslt and libexslt,
// its output serialized as UTF-8 and made a page (without the print button). Every file the
// route reads, the two named here included, must be a regular file inside `source_root`
// (package_loads.h). A page read from elsewhere than the document's folder has its relative
// references resolved against that folder (result_references.h). nullopt on any failure; nothing is
// printed, and a FirstXsltError keeps why. Safe to call from several threads at once.
std::optional<std::string> xslt_page(const std::string& xml_path,
                                     const std::string& stylesheet_path,
                                     const std::string& source_root, PagePlace place);
