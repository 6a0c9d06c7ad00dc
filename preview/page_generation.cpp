/*
 * Builds the preview page by trying the file's stylesheet first, falling back to the text tree,
 * and putting an error page in place of a page that failed or outgrew its limit. Both routes write
 * to the same sink, whose limit is set before anything is written. The sink notices an oversized
 * page only when its buffer leaves, so each route flushes before it asks whether the page was too
 * large. The text form runs the same steps over a sink in memory.
 */
#include "preview/page_generation.h"

#include "base/paths.h"
#include "base/utf8_pieces.h"
#include "catalogue/stylesheet_reference.h"
#include "platform/files.h"
#include "preview/print_button.h"
#include "preview/text_tree_page.h"
#if ORVANE_XSLT_AVAILABLE
#include "preview/xslt_route.h"
#include "preview/xslt_route_libraries.h"
#endif

namespace {

#if ORVANE_XSLT_AVAILABLE
// The page of the stylesheet the file names; nullopt when there is none to apply, or when it
// fails, which `unapplied` then tells.
std::optional<std::string> page_through_stylesheet(const std::string& file_path,
                                                   const std::string& source_root, PagePlace place,
                                                   std::optional<UnappliedStylesheet>& unapplied) {
    SourceRoot root(source_root);
    const std::optional<std::string> stylesheet = detect_package_stylesheet(file_path, root);
    if (!stylesheet || !platform::file_type(*stylesheet, platform::Links::Follow)) {
        return std::nullopt;
    }
    // Set up before the transformation runs, as its text is read once that has failed.
    const FirstXsltError first_error;
    std::optional<std::string> page = xslt_page(file_path, *stylesheet, source_root, place);
    if (!page) {
        const std::string reason = first_error.text();
        unapplied =
            UnappliedStylesheet{with_replacement_characters(last_component(*stylesheet)),
                                with_replacement_characters(
                                    reason.empty() ? "the transformation gave no result" : reason)};
    }
    return page;
}
#endif

}  // namespace

std::string folder_of(const std::string& file_path) {
    return std::string(parent_directory(file_path, native_path_rules()));
}

std::size_t page_size_limit(const std::string& file_path) {
    const Result<std::uint64_t> size = platform::file_size(file_path);
    // A 10 MiB document may give 256 + 80 = 336 MiB; when the size can't be read, the base of 256
    // MiB stands alone.
    return page_size_base + (size ? static_cast<std::size_t>(*size) * page_size_factor : 0);
}

std::optional<UnappliedStylesheet> generate_html_page(
    const std::string& file_path, [[maybe_unused]] bool xslt_available,
    [[maybe_unused]] const std::string& source_root, [[maybe_unused]] PagePlace place,
    PageSink& sink) {
    sink.set_size_limit(page_size_limit(file_path));
    // A page past the limit becomes the error page that says so.
    const auto unless_too_large = [&sink] {
        if (sink.too_large()) {
            // A copy, because restart() clears the error that sink.error() refers to.
            const std::string reason = sink.error();
            if (sink.restart()) {
                sink.write(error_page(reason));
            }
        }
        sink.flush();
    };
    std::optional<UnappliedStylesheet> unapplied;
#if ORVANE_XSLT_AVAILABLE
    if (xslt_available) {
        if (std::optional<std::string> page =
                page_through_stylesheet(file_path, source_root, place, unapplied)) {
            inject_print_button_in_place(*page);
            sink.write(*page);
            sink.flush();
            unless_too_large();
            return std::nullopt;
        }
    }
#endif
    const Result<> written =
        write_text_tree_page(file_path, sink, unapplied ? &*unapplied : nullptr);
    // Handles failures other than size, which unless_too_large() replaces below. After a failed
    // delivery restart() returns false, so no error page is attempted.
    if (!written && !sink.too_large() && sink.restart()) {
        sink.write(error_page(written.failure()));
    }
    sink.flush();
    // The error page says nothing of the stylesheet.
    if (!written || sink.too_large()) {
        unapplied.reset();
    }
    unless_too_large();
    return unapplied;
}

std::string generate_html_content(const std::string& file_path, bool xslt_available,
                                  const std::string& source_root, PagePlace place) {
    StringPageSink sink;
    generate_html_page(file_path, xslt_available, source_root, place, sink);
    std::string page = sink.take();
    // take() flushes, and that last delivery can fail too, so failed() is asked only afterwards.
    return sink.failed() ? error_page(sink.error()) : page;
}
