#include "preview/format_xml.h"

#include <cassert>
#include <cstring>
#include <vector>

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

std::string_view trimmed_leading_text(XmlElement element) {
    const std::optional<std::string_view> text = element.leading_text();
    return text ? trim_white_space(*text) : std::string_view();
}

// Both passes over the tree run the same rendering: one counts, the other writes into room
// made beforehand. Each distinct name of a tree is escaped once, as the same few names make
// up most of a page.
class MeasuringSink {
public:
    explicit MeasuringSink(const ElementTree& tree) {
        name_sizes_.reserve(tree.name_id_count());
        for (std::uint32_t id = 0; id < tree.name_id_count(); ++id) {
            name_sizes_.push_back(html_escaped_size(tree.name_of(id)));
        }
    }
    void text(std::string_view s) { size_ += s.size(); }
    void escaped(std::string_view s) { size_ += html_escaped_size(s); }
    void name(std::uint32_t id) { size_ += name_sizes_[id]; }
    void spaces(std::size_t count) { size_ += count; }
    std::size_t size() const { return size_; }

private:
    std::vector<std::size_t> name_sizes_;
    std::size_t size_ = 0;
};

class WritingSink {
public:
    WritingSink(const ElementTree& tree, char* out) : next_(out) {
        escaped_names_.reserve(tree.name_id_count());
        for (std::uint32_t id = 0; id < tree.name_id_count(); ++id) {
            escaped_names_.push_back(html_escape(tree.name_of(id)));
        }
    }
    void text(std::string_view s) {
        if (!s.empty()) {
            std::memcpy(next_, s.data(), s.size());
            next_ += s.size();
        }
    }
    void escaped(std::string_view s) { next_ = write_html_escaped(next_, s); }
    void name(std::uint32_t id) { text(escaped_names_[id]); }
    void spaces(std::size_t count) {
        std::memset(next_, ' ', count);
        next_ += count;
    }
    const char* end() const { return next_; }

private:
    char* next_;
    std::vector<std::string> escaped_names_;
};

template <class Sink>
class Renderer {
public:
    Renderer(Sink& sink, std::string_view indent) : sink_(sink), indent_(indent) {}

    // Depth-first with a stack of its own, so no nesting can exhaust the call stack.
    bool render(XmlElement element, std::string& error) {
        struct Open {
            XmlElement element;
            std::optional<XmlElement> next_child;
        };
        std::vector<Open> open;
        if (!start(element, 0)) {
            return true;
        }
        open.push_back({element, element.first_child()});
        while (!open.empty()) {
            Open& top = open.back();
            if (!top.next_child) {
                end_tag(top.element, open.size() - 1);
                open.pop_back();
                if (!open.empty()) {
                    sink_.text("\n");
                }
                continue;
            }
            const XmlElement child = *top.next_child;
            top.next_child = child.next_sibling();
            const std::size_t depth = open.size();
            if (depth > max_render_depth) {
                error =
                    "elements nested deeper than " + std::to_string(max_render_depth) + " levels";
                return false;
            }
            if (start(child, depth)) {
                open.push_back({child, child.first_child()});
            } else {
                sink_.text("\n");
            }
        }
        return true;
    }

private:
    void line_start(std::size_t depth) {
        sink_.text(indent_);
        sink_.spaces(2 * depth);
    }

    // Writes an element without children whole, or the lines that open one with children;
    // true in the second case.
    bool start(XmlElement element, std::size_t depth) {
        const std::string_view text = trimmed_leading_text(element);
        line_start(depth);
        sink_.text("&lt;");
        sink_.name(element.name_id());
        for (std::size_t i = 0; i < element.attribute_count(); ++i) {
            sink_.text(" ");
            sink_.name(element.attribute_name_id(i));
            sink_.text("=\"");
            sink_.escaped(element.attribute_value(i));
            sink_.text("\"");
        }
        if (!element.has_children()) {
            if (text.empty()) {
                sink_.text(" /&gt;");
            } else {
                sink_.text("&gt;");
                sink_.escaped(text);
                close_name(element);
            }
            return false;
        }
        sink_.text("&gt;\n");
        if (!text.empty()) {
            line_start(depth + 1);
            sink_.escaped(text);
            sink_.text("\n");
        }
        return true;
    }

    void end_tag(XmlElement element, std::size_t depth) {
        line_start(depth);
        close_name(element);
    }

    void close_name(XmlElement element) {
        sink_.text("&lt;/");
        sink_.name(element.name_id());
        sink_.text("&gt;");
    }

    Sink& sink_;
    std::string_view indent_;
};

}  // namespace

std::optional<std::size_t> format_xml_size(XmlElement element, std::string_view indent,
                                           std::string& error) {
    MeasuringSink sink(element.tree());
    if (!Renderer<MeasuringSink>(sink, indent).render(element, error)) {
        return std::nullopt;
    }
    return sink.size();
}

void append_format_xml(std::string& out, XmlElement element, std::string_view indent,
                       std::size_t size) {
    const std::size_t start = out.size();
    out.resize(start + size);
    WritingSink sink(element.tree(), out.data() + start);
    std::string unused;
    Renderer<WritingSink>(sink, indent).render(element, unused);
    assert(sink.end() == out.data() + out.size());
}

std::optional<std::string> format_xml(XmlElement element, std::string_view indent,
                                      std::string& error) {
    const std::optional<std::size_t> size = format_xml_size(element, indent, error);
    if (!size) {
        return std::nullopt;
    }
    std::string out;
    append_format_xml(out, element, indent, *size);
    return out;
}
