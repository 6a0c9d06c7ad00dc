#pragma once

#include <string>
#include <string_view>

#include "base/result.h"
#include "preview/page_sink.h"

// A stylesheet that the document names and that is found, but that could not be applied: its
// file name, and why (libxslt's first error, or ours).
struct UnappliedStylesheet {
    std::string name;
    std::string reason;
};

// The text-tree route: the file rendered into the page template while it is parsed, with
// the print button, written to `sink`; with `unapplied`, the page begins with a notice that
// says which stylesheet could not be applied and why. A failure when the file cannot be read
// or parsed, or nests deeper than the renderer descends: the sink then holds part of a page,
// to be dropped. A failure of the sink itself stays in the sink.
Result<> write_text_tree_page(const std::string& file_path, PageSink& sink,
                              const UnappliedStylesheet* unapplied = nullptr);

// The one-line page that reports an XML file which cannot be parsed; `error` is escaped here.
std::string error_page(std::string_view error);
