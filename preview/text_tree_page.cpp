#include "preview/text_tree_page.h"

#include <new>

#include "base/paths.h"
#include "preview/element_tree.h"
#include "preview/format_xml.h"
#include "preview/html_escape.h"
#include "preview/page_policy.h"
#include "preview/print_button.h"

namespace {

// The page template around the policy, the file name and the rendered text. The policy
// comes before the title, which holds the file name unescaped.
constexpr std::string_view page_before_policy =
    "\n"
    "            <!DOCTYPE html>\n"
    "            <html>\n"
    "            <head>\n"
    "                ";
constexpr std::string_view page_before_title =
    "\n"
    "                <meta charset=\"utf-8\">\n"
    "                <title>";
constexpr std::string_view page_before_text =
    "</title>\n"
    "                <style>\n"
    "                    body {\n"
    "                        font-family: Consolas, \"Courier New\", monospace;\n"
    "                        background-color: #ffffff;\n"
    "                        color: #000000;\n"
    "                        padding: 20px;\n"
    "                        margin: 0;\n"
    "                    }\n"
    "                    pre {\n"
    "                        white-space: pre-wrap;\n"
    "                        word-wrap: break-word;\n"
    "                    }\n"
    "                </style>\n"
    "            </head>\n"
    "            <body>\n"
    "                <pre>";
constexpr std::string_view page_end =
    "</pre>\n"
    "            </body>\n"
    "            </html>\n"
    "            ";

constexpr std::string_view error_page_before =
    "<html><body><h1>エラー</h1><p>XMLの解析に失敗しました: ";
constexpr std::string_view error_page_after = "</p></body></html>";

}  // namespace

std::optional<std::string> text_tree_page(const std::string& file_path, std::string& error) {
    const std::optional<ElementTree> tree = parse_element_tree_file(file_path, error);
    if (!tree) {
        return std::nullopt;
    }
    const std::optional<std::size_t> text_size = format_xml_size(tree->root(), {}, error);
    if (!text_size) {
        return std::nullopt;
    }
    const std::string_view title = last_component(file_path);
    try {
        std::string page;
        // Room for the print button too, so that a page of hundreds of megabytes takes it
        // without being copied.
        page.reserve(page_before_policy.size() + page_policy_meta.size() + page_before_title.size() + title.size() + page_before_text.size() +
                     *text_size + page_end.size() + print_button_html.size());
        page.append(page_before_policy).append(page_policy_meta).append(page_before_title).append(title).append(page_before_text);
        append_format_xml(page, tree->root(), {}, *text_size);
        page.append(page_end);
        return page;
    } catch (const std::bad_alloc&) {
        error = "out of memory";
        return std::nullopt;
    }
}

std::string error_page(std::string_view error) {
    std::string page(page_policy_meta);
    page.append(error_page_before);
    append_html_escaped(page, error);
    page.append(error_page_after);
    return page;
}
