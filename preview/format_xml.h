#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/result.h"
#include "preview/page_sink.h"
#include "preview/xml_reader.h"

// How many levels below the root the rendering descends. Indentation grows with depth, so
// the text grows with its square: 10,000 levels already give some 200 MB.
constexpr std::size_t max_render_depth = 10'000;

// format_xml while the document is read: the root element and everything below it as
// escaped, indented markup, one line per tag or element, two more spaces per level, `indent`
// at the start of every line, no line feed at the end. Each line goes to the sink as soon
// as its shape is known; what is held meanwhile is the leading text of the element opened
// last, since whether it has a child decides how its start tag ends.
class TextTreeRenderer : public XmlContent {
public:
    explicit TextTreeRenderer(PageSink& sink, std::string_view indent = {});

    void start_element(const char* name, const char** attributes) override;
    void end_element(const char* name) override;
    void text(std::string_view text) override;
    // Reading on is of no use once the sink failed; a document nested too deep is still read
    // to its end, as a parse error further on is the one to report.
    bool finished() const override { return sink_.failed(); }

    // Once the document was read whole: a failure when it nests deeper than
    // max_render_depth, the text written so far is then to be thrown away.
    Result<> rendered() const;

private:
    // The escaped "{uri}local" form of an expat name.
    std::string_view escaped_name(const char* expat_name);
    void line_start(std::size_t depth);
    void close_name(const char* name);
    // The first child of the element opened last begins: that element's start tag ends as a
    // parent's, its text on a line of its own at the child's depth.
    void open_as_parent(std::size_t child_depth);

    PageSink& sink_;
    std::string indent_;
    std::size_t open_ = 0;         // elements open now
    bool awaiting_child_ = false;  // the element opened last has no child yet
    bool too_deep_ = false;
    std::string leading_text_;  // of the element opened last, while awaiting_child_

    // Each distinct name escaped once: a document uses a few names over and over. A small
    // table indexed by a cheap mix of the name's bytes spares hashing the whole name.
    struct NameHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view name) const {
            return std::hash<std::string_view>{}(name);
        }
    };
    std::unordered_map<std::string, std::string, NameHash, std::equal_to<>> escaped_names_;
    struct RecentName {
        const std::string* expat_name = nullptr;  // a key of escaped_names_, which never moves
        std::string_view escaped;
    };
    std::vector<RecentName> recent_names_;
    std::string uncached_name_;  // when a document has more names than are kept
};
