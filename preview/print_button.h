#pragma once

#include <string>
#include <string_view>

// The floating print / save-as-PDF button every document page carries. It hides itself in
// print, so it is absent from the print-out and from a saved PDF. On screen it stays on top
// and takes its own clicks whatever the page's styles say: its place, stacking and pointer
// events are set in its own style attributes, which no style sheet overrides, at the highest
// z-index, and a page puts it last in its body (which a stylesheet's page leaves open), so
// that no element of the page stacks above it.
extern const std::string_view print_button_html;

// `html_content` with the snippet placed before every "</body>" (exact, lower case), or
// appended when there is none.
std::string inject_print_button(std::string_view html_content);

// The same, in `page` itself: a large page is not copied when its capacity already has room.
void inject_print_button_in_place(std::string& page);
