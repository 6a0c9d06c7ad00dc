#pragma once

#include <string>

#include "preview/page_sink.h"

// Where the page will be read from, which decides how its relative references (images,
// style sheets, links to other documents) are written.
enum class PagePlace {
    BesideDocument,  // beside the document or a copy of its folder: as the stylesheet wrote them
    Elsewhere,       // anywhere else, such as the temporary directory: made to resolve against
                     // the document's folder
};

// The complete preview page (UTF-8) for one XML file, written to `sink`: the XSLT route when
// `xslt_available` and a stylesheet is found inside the package whose folder is
// `source_root` (the route reads nothing outside it), else the text tree, else the error
// page. The text tree goes out while the file is parsed; when the parse fails late, what was
// written is dropped and the error page takes its place. Fails only as the sink fails, and
// then the failure is the sink's.
void generate_html_page(const std::string& file_path, bool xslt_available, const std::string& source_root,
                        PagePlace place, PageSink& sink);

// The same page as text.
std::string generate_html_content(const std::string& file_path, bool xslt_available, const std::string& source_root,
                                  PagePlace place);

// The source root of a file previewed on its own: its folder.
std::string folder_of(const std::string& file_path);
