/*
 * Holds the HTML snippet of a print button and inserts it into pages. The by-value form copies its
 * input and hands the copy to the in-place form, which does the work. That one first collects the
 * offsets of the closing body tags, and only then grows the string and fills it from the back, so
 * that offsets found in the old text stay usable to the end.
 */
#include "preview/print_button.h"

#include <cstring>
#include <vector>

// The raw string needs a delimiter of its own: the onclick attribute holds a parenthesis followed
// by a quote, which would end a plain raw string. "left: 50%" together with translateX(-50%)
// centres the button: in a window 1000 px wide, a button of 200 px starts at 500 and is moved back
// to 400.
const std::string_view print_button_html = R"snippet(
        <!-- 印刷ボタン -->
        <style>
            @media print {
                .print-button-container { display: none !important; }
            }
            .print-button-container {
                position: fixed !important;
                bottom: 20px !important;
                left: 50% !important;
                transform: translateX(-50%) !important;
                z-index: 2147483647 !important;
                pointer-events: auto !important;
                border: none !important;
                outline: none !important;
                box-shadow: none !important;
                margin: 0 !important;
                padding: 0 !important;
                background: transparent !important;
                top: auto !important;
                right: auto !important;
                width: auto !important;
                height: auto !important;
            }
            .print-button {
                background-color: #4a9eff !important;
                color: white !important;
                border: none !important;
                outline: none !important;
                border-radius: 4px !important;
                padding: 10px 20px !important;
                font-size: 14px !important;
                font-weight: bold !important;
                cursor: pointer !important;
                box-shadow: 0 2px 5px rgba(0,0,0,0.2) !important;
                transition: background-color 0.2s !important;
                display: flex !important;
                align-items: center !important;
                gap: 8px !important;
                margin: 0 !important;
                pointer-events: auto !important;
            }
            .print-button:hover {
                background-color: #357abd !important;
            }
            .print-icon {
                font-size: 18px !important;
            }
        </style>
        <div class="print-button-container" style="position: fixed !important; bottom: 20px !important; left: 50% !important; top: auto !important; right: auto !important; transform: translateX(-50%) !important; z-index: 2147483647 !important; pointer-events: auto !important; visibility: visible !important; opacity: 1 !important;">
            <button class="print-button" style="pointer-events: auto !important; visibility: visible !important; opacity: 1 !important;" onclick="window.print()">
                <span class="print-icon">🖨️</span> 印刷 / PDF保存
            </button>
        </div>
        )snippet";

void inject_print_button_in_place(std::string& page) {
    static constexpr std::string_view body_end = "</body>";
    std::vector<std::size_t> ends;
    for (std::size_t found = page.find(body_end); found != std::string::npos;
         found = page.find(body_end, found + body_end.size())) {
        ends.push_back(found);
    }
    if (ends.empty()) {
        page.append(print_button_html);
        return;
    }
    // Grow once, then move each stretch back from the end so that nothing is copied twice.
    const std::size_t old_size = page.size();
    page.resize(old_size + ends.size() * print_button_html.size());
    std::size_t stretch_end = old_size;
    for (std::size_t k = ends.size(); k-- > 0;) {
        const std::size_t stretch_start = ends[k];
        // k + 1 snippets end up ahead of this stretch. With tags at offsets 1 and 9 of a 16-byte
        // page and a snippet of S bytes, bytes 9 to 15 move by 2S, then bytes 1 to 8 by S; byte 0
        // stays.
        const std::size_t shift = (k + 1) * print_button_html.size();
        // A stretch longer than its shift overlaps its own destination, which memcpy does not
        // allow.
        std::memmove(page.data() + stretch_start + shift, page.data() + stretch_start,
                     stretch_end - stretch_start);
        // The gap just ahead of the moved tag starts at or after stretch_start, so the bytes still
        // to be moved are not overwritten.
        std::memcpy(page.data() + stretch_start + shift - print_button_html.size(),
                    print_button_html.data(), print_button_html.size());
        stretch_end = stretch_start;
    }
}

std::string inject_print_button(std::string_view html_content) {
    std::string page(html_content);
    inject_print_button_in_place(page);
    return page;
}
