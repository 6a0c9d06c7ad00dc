#include "preview/text_tree_page.h"

#include "base/paths.h"
#include "base/utf8_pieces.h"
#include "preview/format_xml.h"
#include "preview/html_escape.h"
#include "preview/page_policy.h"
#include "preview/print_button.h"
#include "preview/xml_reader.h"

namespace {

// The page template around the policy, the file name and the rendered text. The policy
// comes before the title, which holds the file name unescaped (a name cannot hold the "/" of
// "</title>", so it stays text).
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
    "                ";
constexpr std::string_view text_start = "<pre>";
constexpr std::string_view page_end =
    "</pre>\n"
    "            </body>\n"
    "            </html>\n"
    "            ";

// Shown on screen and in print, above the text tree.
constexpr std::string_view notice_before_name =
    "<div style=\"border: 1px solid #c62828; background-color: #fdecea; padding: 8px 12px; "
    "margin-bottom: 16px; font-family: sans-serif;\"><p style=\"margin: 0;\">スタイルシート「";
constexpr std::string_view notice_before_reason =
    "」を適用できなかったため、XMLをそのまま表示しています。</p><p style=\"margin: 0;\">理由: ";
constexpr std::string_view notice_end = "</p></div>\n                ";

constexpr std::string_view error_page_before =
    "<html><body><h1>エラー</h1><p>XMLの解析に失敗しました: ";
constexpr std::string_view error_page_after = "</p></body></html>";

}  // namespace

Result<> write_text_tree_page(const std::string& file_path, PageSink& sink,
                              const UnappliedStylesheet* unapplied) {
    // The template holds "</body>" once, in its end, and neither the file name nor the
    // escaped text can hold it: the button goes into the end, which is written last.
    static const std::string page_end_with_button = inject_print_button(page_end);
    sink.write(page_before_policy);
    sink.write(page_policy_meta);
    sink.write(page_before_title);
    // The page is UTF-8 whatever bytes the file system's name holds.
    sink.write(with_replacement_characters(last_component(file_path)));
    sink.write(page_before_text);
    if (unapplied != nullptr) {
        sink.write(notice_before_name);
        sink.write_escaped(unapplied->name);
        sink.write(notice_before_reason);
        sink.write_escaped(unapplied->reason);
        sink.write(notice_end);
    }
    sink.write(text_start);
    TextTreeRenderer renderer(sink);
    if (Result<> read = read_xml_file(file_path, renderer); !read) {
        return read;
    }
    if (Result<> rendered = renderer.rendered(); !rendered) {
        return rendered;
    }
    sink.write(page_end_with_button);
    return {};
}

std::string error_page(std::string_view error) {
    std::string page(page_policy_meta);
    page.append(error_page_before);
    append_html_escaped(page, error);
    page.append(error_page_after);
    return page;
}
