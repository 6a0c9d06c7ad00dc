#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// Start and end tags of a page read as a browser's HTML tokenizer reads them.

struct Attribute {
    std::string_view name;
    std::size_t value_begin = 0;
    std::size_t value_end = 0;  // both 0 for an attribute without value
};

struct Tag {
    std::vector<Attribute> attributes;
    std::size_t end = 0;  // just past '>', or npos when the tag does not end
};

// The attributes of the tag whose name ends at `pos`.
Tag read_tag_attributes(std::string_view text, std::size_t pos);

const Attribute* find_attribute(const Tag& tag, std::string_view name);

// An attribute's value as the browser reads it: character references decoded. Named ones
// that stand for no ASCII character become U+FFFD, which takes the place of no character
// that URL or style syntax is made of.
std::string attribute_text(std::string_view value);

// `text` as a double-quoted attribute value, "&", "\"" and "<" written as references.
std::string quoted_attribute_value(std::string_view text);

// The prefix that disarms an attribute by renaming it: the markup keeps its shape.
inline constexpr std::string_view disarmed_prefix = "data-disarmed-";
