#include "preview/page_policy.h"

#include "base/text.h"

// The hash is that of the button's handler text "window.print()"; 'unsafe-hashes' lets a
// hash allow an inline event handler, and nothing else the page holds matches it.
const std::string_view page_policy_meta =
    "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; "
    "img-src file: data:; style-src file: data: 'unsafe-inline'; font-src file: data:; "
    "media-src file: data:; script-src 'unsafe-hashes' "
    "'sha256-MguIPR6qNR8D3B+eAlK+bIRTZe8t3wkOY4B/56Me9FU='; "
    "form-action 'none'; base-uri 'none'\">";

void insert_page_policy(std::string& page) {
    const std::string_view text = page;
    std::size_t pos = 0;
    while (true) {
        while (pos < text.size() && is_html_space(text[pos])) {
            ++pos;
        }
        const std::string_view rest = text.substr(pos);
        // A browser ends both at the first ">", whatever quotes stand before it, so the policy
        // never lands inside one.
        if (!rest.starts_with("<?") && !starts_with_ignoring_ascii_case(rest, "<!doctype")) {
            break;
        }
        const std::size_t close = rest.find('>');
        if (close == std::string_view::npos) {
            break;
        }
        pos += close + 1;
    }
    page.insert(pos, page_policy_meta);
}
