#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "preview/page_sink.h"
#include "preview/text_tree_page.h"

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
// then the failure is the sink's. When the file's stylesheet is found but cannot be applied,
// the text tree begins with a notice of it, and the stylesheet and why come back too.
std::optional<UnappliedStylesheet> generate_html_page(const std::string& file_path,
                                                      bool xslt_available,
                                                      const std::string& source_root,
                                                      PagePlace place, PageSink& sink);

// The largest page a document may give: 256 MiB, and eight times the document's size (an
// ordinary text tree is about twice it). Past it, what a deep nest of siblings or a
// stylesheet's flood would make into gigabytes becomes the error page that says so.
inline constexpr std::size_t page_size_base = std::size_t{256} << 20;
inline constexpr std::size_t page_size_factor = 8;
std::size_t page_size_limit(const std::string& file_path);

// The same page as text.
std::string generate_html_content(const std::string& file_path, bool xslt_available,
                                  const std::string& source_root, PagePlace place);

// The source root of a file previewed on its own: its folder.
std::string folder_of(const std::string& file_path);
