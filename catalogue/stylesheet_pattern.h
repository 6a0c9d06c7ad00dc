#pragma once

#include <optional>
#include <string>
#include <string_view>

// The reference value of the first xml-stylesheet instruction in `text` that reads, in
// regular-expression terms,
//     <\?xml-stylesheet\s+[^?]*href=["']([^"']+)["'][^?]*\?>
// with the pattern's letters matched under Unicode simple case folding and \s standing for the
// shared white-space set. [^?]* is greedy: of several "href=" before the first "?", the last one
// that lets the rest match gives the value.
//
// `text` is the file's content, already known to be valid UTF-8 (on other bytes the result
// means nothing, but the search stays within `text`). CR LF and lone CR read as LF, in the
// value too. Runs in time linear in the length of `text`, whatever it holds.
std::optional<std::string> find_stylesheet_reference(std::string_view text);
