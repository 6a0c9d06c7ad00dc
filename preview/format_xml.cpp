/*
 * Writes a document's events to the sink as HTML-escaped, indented markup, fixing how each start
 * tag ends only at the next start or end event. start_element leaves the tag open and sets
 * awaiting_child_; then either a first child has open_as_parent finish it, or end_element closes
 * it on the same line. Both handlers take the depth from open_, so their calls must come in
 * matching pairs. Once too_deep_ is set they only keep that count, and rendered turns the flag
 * into a failure.
 */
#include "preview/format_xml.h"

#include "base/text.h"
#include "base/utf8.h"
#include "preview/html_escape.h"

namespace {

// The character at `pos` of valid UTF-8, moving `pos` past it; most are ASCII, which needs
// no decoding.
char32_t next_character(std::string_view text, std::size_t& pos) {
    const auto byte = static_cast<unsigned char>(text[pos]);
    if (byte < 0x80) {
        ++pos;
        return byte;
    }
    return next_code_point(text, pos);
}

// The text without the white-space set at either end; `text` is valid UTF-8.
std::string_view trim_white_space(std::string_view text) {
    std::size_t begin = 0;
    while (begin < text.size()) {
        std::size_t next = begin;
        if (!is_white_space(next_character(text, next))) {
            break;
        }
        begin = next;
    }
    std::size_t end = text.size();
    while (end > begin) {
        // Steps back from the last byte over UTF-8 continuation bytes (10xxxxxx) to the byte that
        // begins the character. `begin` is itself at a character's start, so the walk cannot pass
        // it.
        std::size_t start = end - 1;
        while ((static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) {
            --start;
        }
        std::size_t next = start;
        if (!is_white_space(next_character(text, next))) {
            break;
        }
        end = start;
    }
    return text.substr(begin, end - begin);
}

// Names kept escaped: far more than any real document uses, few enough to stay small.
constexpr std::size_t max_cached_names = 10'000;
constexpr std::size_t recent_name_slots = 256;

// Names in one namespace share all but their local part: the last two bytes and the length
// tell most of them apart.
std::size_t recent_slot(std::string_view name) {
    // `name` must not be empty. "ab" gives 62 + 686 + 12707 = 13455, which is slot 143. Names
    // sharing a slot cost only a map lookup, as the caller compares the whole name.
    const std::size_t length = name.size();
    const auto last = static_cast<unsigned char>(name[length - 1]);
    const auto before_last = length > 1 ? static_cast<unsigned char>(name[length - 2]) : 0U;
    return (length * 31 + last * 7 + before_last * 131) % recent_name_slots;
}

}  // namespace

TextTreeRenderer::TextTreeRenderer(PageSink& sink, std::string_view indent)
    : sink_(sink), indent_(indent), recent_names_(recent_name_slots) {}

// Tries the slot, then the map, and escapes the name only when both miss. Views of cached names
// last as long as the renderer, since no entry is erased; a view of uncached_name_ lasts only
// until the next uncached name, so write each result out before asking for another.
std::string_view TextTreeRenderer::escaped_name(const char* expat_name) {
    const std::string_view name(expat_name);
    RecentName& recent = recent_names_[recent_slot(name)];
    if (recent.expat_name != nullptr && *recent.expat_name == name) {
        return recent.escaped;
    }
    auto found = escaped_names_.find(name);
    if (found == escaped_names_.end()) {
        if (escaped_names_.size() >= max_cached_names) {
            uncached_name_ = html_escape(braced_name(name));
            return uncached_name_;
        }
        found = escaped_names_.emplace(std::string(name), html_escape(braced_name(name))).first;
    }
    recent = {&found->first, found->second};
    return found->second;
}

void TextTreeRenderer::line_start(std::size_t depth) {
    sink_.write(indent_);
    sink_.write_spaces(2 * depth);
}

void TextTreeRenderer::close_name(const char* name) {
    sink_.write("&lt;/");
    sink_.write(escaped_name(name));
    sink_.write("&gt;");
}

void TextTreeRenderer::open_as_parent(std::size_t child_depth) {
    sink_.write("&gt;\n");
    const std::string_view text = trim_white_space(leading_text_);
    if (!text.empty()) {
        line_start(child_depth);
        sink_.write_escaped(text);
        sink_.write("\n");
    }
    awaiting_child_ = false;
}

void TextTreeRenderer::start_element(const char* name, const char** attributes) {
    // Counted even when nothing is written, so that end_element's decrement yields this same
    // depth. The root has depth 0: an element at depth 10,000 is still written, one at 10,001 sets
    // too_deep_.
    const std::size_t depth = open_++;
    if (too_deep_) {
        return;
    }
    if (depth > max_render_depth) {
        too_deep_ = true;
        return;
    }
    if (awaiting_child_) {
        open_as_parent(depth);
    }
    line_start(depth);
    sink_.write("&lt;");
    sink_.write(escaped_name(name));
    for (const char** attribute = attributes; *attribute != nullptr; attribute += 2) {
        sink_.write(" ");
        sink_.write(escaped_name(attribute[0]));
        sink_.write("=\"");
        sink_.write_escaped(attribute[1]);
        sink_.write("\"");
    }
    awaiting_child_ = true;
    leading_text_.clear();
}

void TextTreeRenderer::end_element(const char* name) {
    const std::size_t depth = --open_;
    if (too_deep_) {
        return;
    }
    if (awaiting_child_) {
        const std::string_view text = trim_white_space(leading_text_);
        if (text.empty()) {
            sink_.write(" /&gt;");
        } else {
            sink_.write("&gt;");
            sink_.write_escaped(text);
            close_name(name);
        }
        // From here on the parent counts as having a child: its later text is dropped and its end
        // tag gets a line of its own.
        awaiting_child_ = false;
    } else {
        line_start(depth);
        close_name(name);
    }
    if (depth > 0) {
        sink_.write("\n");
    }
}

void TextTreeRenderer::text(std::string_view text) {
    // Text after an element's first child is never shown.
    if (awaiting_child_ && !too_deep_) {
        leading_text_.append(text);
    }
}

Result<> TextTreeRenderer::rendered() const {
    if (too_deep_) {
        return Failure{"elements nested deeper than " + std::to_string(max_render_depth) +
                       " levels"};
    }
    return {};
}
