#include "preview/page_generation.h"

#include <filesystem>

#include "base/paths.h"
#include "catalogue/stylesheet_reference.h"
#include "preview/print_button.h"
#include "preview/text_tree_page.h"
#if ORVANE_XSLT_AVAILABLE
#include "preview/xslt_route.h"
#endif

namespace {

#if ORVANE_XSLT_AVAILABLE
std::optional<std::string> page_through_stylesheet(const std::string& file_path, const std::string& source_root) {
    SourceRoot root(source_root);
    const std::optional<std::string> stylesheet = detect_package_stylesheet(file_path, root);
    std::error_code ignored;
    if (!stylesheet || !std::filesystem::exists(std::filesystem::path(*stylesheet), ignored)) {
        return std::nullopt;
    }
    return xslt_page(file_path, *stylesheet, source_root);
}
#endif

}  // namespace

std::string folder_of(const std::string& file_path) {
    return std::string(parent_directory(file_path, native_path_rules()));
}

std::string generate_html_content(const std::string& file_path, [[maybe_unused]] bool xslt_available,
                                  [[maybe_unused]] const std::string& source_root) {
#if ORVANE_XSLT_AVAILABLE
    if (xslt_available) {
        if (std::optional<std::string> page = page_through_stylesheet(file_path, source_root)) {
            inject_print_button_in_place(*page);
            return std::move(*page);
        }
    }
#endif
    std::string error;
    if (std::optional<std::string> page = text_tree_page(file_path, error)) {
        inject_print_button_in_place(*page);
        return std::move(*page);
    }
    return error_page(error);
}
