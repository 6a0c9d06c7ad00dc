/*
 * Assembles the index as one string: a fixed head with the source label filled in, a list item for
 * each entry in the order given, and a fixed tail. Names and the label pass through shown before
 * they enter the markup, while link targets are encoded inside link.
 */
#include "cli/index_page.h"

#include "base/paths.h"
#include "base/utf8_pieces.h"
#include "base/visible_text.h"
#include "preview/html_escape.h"

namespace {

// The window's colours and shapes: accent #0284c7, slate text, the list's rounded box and items.
constexpr std::string_view page_head =
    "<!DOCTYPE html>\n"
    "<html lang=\"ja\">\n"
    "<head>\n"
    "<meta charset=\"utf-8\">\n"
    "<title>オルヴァン - @LABEL@</title>\n"
    "<style>\n"
    "body { margin: 0; padding: 24px; background-color: #ffffff; color: #1e293b;"
    " font-family: 'Segoe UI', 'Yu Gothic UI', sans-serif; }\n"
    "h1 { font-size: 16pt; font-weight: 800; color: #0284c7; margin: 5px 0; }\n"
    ".source { font-size: 9pt; color: #64748b; padding: 12px; border: 1px solid #e2e8f0;"
    " border-radius: 12px; background-color: #f8fafc; word-break: break-all; }\n"
    ".documents { list-style: none; margin: 16px 0 0; padding: 4px; background-color: #f8fafc;"
    " border: 1px solid #e2e8f0; border-radius: 12px; font-size: 9pt; }\n"
    ".documents li { display: flex; align-items: center; gap: 12px; padding: 8px 12px;"
    " margin-bottom: 2px; border: 1px solid transparent; border-radius: 6px; color: #334155; }\n"
    ".documents li:hover { background-color: #f1f5f9; }\n"
    ".documents a.page { color: #0284c7; font-weight: bold; text-decoration: none; }\n"
    ".documents a.page:hover { text-decoration: underline; }\n"
    ".documents .path { flex: 1; color: #94a3b8; word-break: break-all; }\n"
    ".documents a.pdf { background-color: #0284c7; color: white; border-radius: 8px;"
    " padding: 2px 12px; font-weight: 600; text-decoration: none; }\n"
    ".documents a.pdf:hover { background-color: #0369a1; }\n"
    "</style>\n"
    "</head>\n"
    "<body>\n"
    "<h1>オルヴァン</h1>\n"
    "<p class=\"source\">@LABEL@</p>\n"
    "<ul class=\"documents\">\n";

// Closes the list, body and html elements that page_head leaves open.
constexpr std::string_view page_tail =
    "</ul>\n"
    "</body>\n"
    "</html>\n";

// Escaping for HTML comes last, so it also covers whatever the two inner steps put into the text.
std::string shown(std::string_view bytes) {
    return html_escape(with_replacement_characters(with_visible_controls(bytes)));
}

// Only `target` is encoded here. `text` goes in as it is, so a caller must pass it through shown
// first or use a plain literal such as "PDF".
std::string link(std::string_view css_class, std::string_view target, std::string_view text) {
    return "<a class=\"" + std::string(css_class) + "\" href=\"" + html_escape(url_path(target)) +
           "\">" + std::string(text) + "</a>";
}

}  // namespace

std::string index_page(std::string_view source_label, const std::vector<IndexItem>& items) {
    const std::string label = shown(source_label);
    std::string head(page_head);
    // The label stands in both the title and the source paragraph. Each search resumes after the
    // text just inserted; otherwise a label that itself contains "@LABEL@" would be replaced again
    // without end. The 7 is the length of "@LABEL@".
    for (auto at = head.find("@LABEL@"); at != std::string::npos;
         at = head.find("@LABEL@", at + label.size())) {
        head.replace(at, 7, label);
    }
    std::string page = std::move(head);
    // Items are added after the label is filled in, so a document name containing "@LABEL@" stays
    // as it is.
    for (const IndexItem& item : items) {
        page.append("<li>").append(link("page", item.page, shown(item.display)));
        page.append(" <span class=\"path\">").append(shown(item.exported)).append("</span>");
        // An item without a PDF gets no second link, only its page link and path.
        if (item.pdf) {
            page.append(" ").append(link("pdf", *item.pdf, "PDF"));
        }
        page.append("</li>\n");
    }
    page.append(page_tail);
    return page;
}
