#pragma once

#include <optional>
#include <string>
#include <string_view>

// One xml-stylesheet instruction as detection reads it.
struct StylesheetInstruction {
    std::string reference;
    bool alternate = false;  // its pseudo-attribute alternate is "yes"
};

// The instruction at the start of `text` when it reads, in regular-expression terms,
//     <\?xml-stylesheet\s+[^?]*href=["']([^"']+)["'][^?]*\?>
// with the pattern's letters matched under Unicode simple case folding and \s standing for the
// shared white-space set; nullopt otherwise. [^?]* is greedy: of several "href=" before the
// first "?", the last one that lets the rest match gives the reference.
//
// `text` is valid UTF-8 (on other bytes the result means nothing, but the search stays within
// `text`). CR LF and lone CR read as LF, in the reference too. Runs in time linear in the length
// of `text`, whatever it holds.
std::optional<StylesheetInstruction> read_stylesheet_instruction(std::string_view text);
