/*
 * Rewrites an HTML page in one forward pass so that the URLs it loads or links to are kept,
 * resolved or refused one by one, and so that its unfinished markup is closed. Confiner goes from
 * one "<" to the next, copies untouched stretches as they stand and writes replacements between
 * them; ReferenceJudge decides on each URL it is handed. Edits must come in ascending input order,
 * because one offset marks how much of the input has been dealt with. Places for the script notice
 * are noted as output offsets on the way, and the notice goes in once the pass is over.
 */
#include "preview/page_confinement.h"

#include <libxml/uri.h>

#include <array>
#include <optional>
#include <string_view>
#include <vector>

#include "base/handle.h"
#include "base/paths.h"
#include "base/text.h"
#include "preview/html_tags.h"
#include "preview/result_references.h"
#include "preview/style_urls.h"

namespace {

// Written in place of a refused resource URL. A refused link is renamed by disarm instead and
// keeps its value.
constexpr std::string_view inert_url = "about:invalid";

}  // namespace

// Inserted into the finished output, past the Confiner: whatever stands here reaches the page
// exactly as written.
const std::string_view script_notice_html =
    "<style>.orvane-script-notice{display:block;margin:0 0 8px 0;padding:8px 12px;"
    "background:#fff4d6;color:#222;border:1px solid #e0b252;font:14px sans-serif}"
    "@media print{.orvane-script-notice{display:none !important}}</style>"
    "<div class=\"orvane-script-notice\" role=\"note\">"
    "このページのスクリプトは安全のため実行されていません。"
    "一部の項目が表示されていない可能性があります。</div>";

namespace {

// A browser reads the content of noscript as plain text when scripting is on and as markup when it
// is off. Under a name unknown to it, the content is markup in both cases.
constexpr std::string_view noscript_name = "orvane-noscript";

// Attributes holding one resource URL, on any element but data, which only <object> loads;
// href and xlink:href are links on <a> and <area>.
constexpr std::array<std::string_view, 15> resource_attributes{
    "src",      "poster", "data",       "background", "codebase", "classid", "lowsrc",    "dynsrc",
    "longdesc", "action", "formaction", "manifest",   "icon",     "href",    "xlink:href"};
// Attributes holding a list: candidates with descriptors, or URLs apart by white space.
constexpr std::array<std::string_view, 2> candidate_attributes{"srcset", "imagesrcset"};
constexpr std::array<std::string_view, 2> url_list_attributes{"archive", "ping"};

// Elements whose text the tokenizer reads up to their end tag.
constexpr std::array<std::string_view, 8> raw_text_elements{
    "style", "script", "textarea", "title", "iframe", "noembed", "noframes", "xmp"};

// Elements without end tag, those whose stray end tag makes an element, and the page's own
// frame, which are never closed at the end.
constexpr std::array<std::string_view, 21> unclosed_elements{
    "area",  "base",   "br",    "col", "embed", "hr", "img",   "input", "keygen", "link", "meta",
    "param", "source", "track", "wbr", "frame", "p",  "image", "html",  "head",   "body"};

// Elements that an element of the same name starts after: not kept open twice.
constexpr std::array<std::string_view, 12> self_ending_elements{
    "li", "dt", "dd", "option", "optgroup", "tr", "td", "th", "rb", "rt", "rp", "a"};

// The extensions of files a browser opens as pages of their own, with scripts and
// stylesheets beyond this page's policy.
constexpr std::array<std::string_view, 12> page_extensions{
    "html", "htm", "xhtml", "xht", "shtml", "svg", "svgz", "xml", "xsl", "xslt", "mht", "mhtml"};

// Compares exactly, so callers pass names already in lower case. An empty name matches nothing,
// and the emptiness test stands before the first letters are read.
template <std::size_t N>
bool is_one_of(std::string_view name, const std::array<std::string_view, N>& names) {
    // Told apart by size and first letter mostly, without a call: a page has millions of tags.
    for (const std::string_view candidate : names) {
        if (candidate.size() == name.size() && !name.empty() && candidate[0] == name[0] &&
            name == candidate) {
            return true;
        }
    }
    return false;
}

// `text` in lower case: itself when it is already (as nearly every name is), else written
// into `buffer`.
std::string_view lowercase(std::string_view text, std::string& buffer) {
    // The result points into `text` or into `buffer`, so both must outlive it; callers keep the
    // buffer as a local beside the view.
    bool lower = true;
    for (const char c : text) {
        lower = lower && !(c >= 'A' && c <= 'Z');
    }
    if (lower) {
        return text;
    }
    buffer.assign(text);
    for (char& c : buffer) {
        c = ascii_lower(c);
    }
    return buffer;
}

bool is_ascii_letter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// A URL as the URL parser takes it: C0 controls and spaces around it dropped, tabs and
// newlines inside removed.
std::string cleaned_url(std::string_view url) {
    // The cast matters where char is signed: without it the bytes of non-ASCII UTF-8 characters
    // would be negative and be trimmed as well.
    while (!url.empty() && static_cast<unsigned char>(url.front()) <= 0x20) {
        url.remove_prefix(1);
    }
    while (!url.empty() && static_cast<unsigned char>(url.back()) <= 0x20) {
        url.remove_suffix(1);
    }
    std::string out;
    for (const char c : url) {
        if (c != '\t' && c != '\n' && c != '\r') {
            out += c;
        }
    }
    return out;
}

// The scheme in lower case, or empty for a relative reference.
std::string scheme_of(std::string_view url) {
    // A drive path is no exception: "C:/a.png" gives the scheme "c", which judge then handles like
    // any other foreign scheme.
    if (url.empty() || !is_ascii_letter(url[0])) {
        return {};
    }
    for (std::size_t i = 1; i < url.size(); ++i) {
        const char c = url[i];
        if (c == ':') {
            std::string buffer;
            return std::string(lowercase(url.substr(0, i), buffer));
        }
        // A character no scheme may hold, met before any ":", makes the reference relative:
        // "a/b:c" ends here at "/".
        if (!is_ascii_letter(c) && !(c >= '0' && c <= '9') && c != '+' && c != '-' && c != '.') {
            return {};
        }
    }
    return {};
}

// A URL path with "." and ".." segments folded, as the URL parser folds them; "\" separates
// too, as in every file URL.
std::string folded_path(std::string_view path) {
    std::vector<std::string_view> segments;
    std::size_t begin = 0;
    // "<=" rather than "<", so that a path ending in a separator gets its last, empty segment:
    // "/a/" splits into "", "a" and "" and is joined again as "/a/".
    while (begin <= path.size()) {
        std::size_t end = path.find_first_of("/\\", begin);
        if (end == std::string_view::npos) {
            end = path.size();
        }
        const std::string_view segment = path.substr(begin, end - begin);
        if (segment == "..") {
            // The first segment stays, as it is the empty one before the leading "/". So
            // "/a/../../b" folds to "/b" and cannot climb above the root.
            if (segments.size() > 1) {
                segments.pop_back();
            }
            // A final ".." names a folder, and the empty segment keeps its trailing slash:
            // "/a/b/.." becomes "/a/".
            if (end == path.size()) {
                segments.emplace_back();
            }
        } else if (segment == ".") {
            if (end == path.size()) {
                segments.emplace_back();
            }
        } else {
            segments.push_back(segment);
        }
        begin = end + 1;
    }
    std::string out;
    for (std::size_t i = 0; i < segments.size(); ++i) {
        out.append(i == 0 ? "" : "/").append(segments[i]);
    }
    return out;
}

// A name without a dot counts as a page, since it has no extension to rule that out. Otherwise the
// last extension decides, in any letter case: "a.svg.png" is no page, "a.HTML" is one.
bool opens_as_page(std::string_view path) {
    const std::string_view name = last_component(path, PathRules::Posix);
    const std::size_t dot = name.rfind('.');
    std::string buffer;
    return dot == std::string_view::npos ||
           is_one_of(lowercase(name.substr(dot + 1), buffer), page_extensions);
}

// Resources load with the page, links only when followed. So judge lets a link keep a foreign
// scheme but refuses it a local file that opens as a page, and does the reverse for resources.
enum class Use { Resource, Link };

// The default value means "allowed, leave the markup as it is". `written` counts only when
// `allowed` is true.
struct Verdict {
    bool allowed = true;
    std::string written;  // what to write instead, when not empty
};

// Decides on single URLs without touching the markup. It keeps a reference to the PageReferences,
// which must outlive it.
class ReferenceJudge {
public:
    explicit ReferenceJudge(PageReferences& references) : references_(references) {}

    // Expects the URL with its character references already decoded. The order of the tests
    // matters: the scheme has to be ruled out before the first character can tell what kind of
    // relative reference it is.
    Verdict judge(std::string_view raw, Use use) {
        const std::string url = cleaned_url(raw);
        if (url.empty() || url[0] == '#') {
            return {};
        }
        const std::string scheme = scheme_of(url);
        if (scheme == "data") {
            return {};
        }
        if (scheme == "file") {
            return {local(url, use), {}};
        }
        if (!scheme.empty()) {
            return {use == Use::Link, {}};
        }
        // Covers "//host/a", which names another host, as well as "/a", which starts from the root
        // and not from the page's folder. The URL parser takes "\" for "/" here.
        if (url[0] == '/' || url[0] == '\\') {
            return {false, {}};
        }
        // A query alone changes nothing in the path, so it names no other file than the base does.
        if (url[0] == '?') {
            return {};
        }
        // Judged in its resolved form in either case; the resolved form reaches the markup only
        // when write_resolved asks for it.
        std::string resolved = resolved_reference(url, references_.folder_uri);
        if (!local(resolved, use)) {
            return {false, {}};
        }
        return {true, references_.write_resolved ? std::move(resolved) : std::string()};
    }

private:
    bool local(std::string_view url, Use use) {
        std::string encoded;
        append_url_bytes(encoded, url);
        const Handle<xmlFreeURI> uri(xmlParseURI(encoded.c_str()));
        // A file URL may name no host or "localhost"; another host would mean a file on another
        // machine.
        if (!uri || uri->path == nullptr || uri->opaque != nullptr ||
            (uri->server != nullptr && uri->server[0] != '\0' &&
             !equals_ignoring_ascii_case(uri->server, "localhost"))) {
            return false;
        }
        // xmlParseURI has decoded the percent-escapes by now, so encoded dots fold too:
        // "/a/%2e%2e/b" arrives as "/a/../b" and becomes "/b". Folding before the decoding would
        // miss them.
        const std::string path = folded_path(uri->path);
        const std::optional<std::string> native = path_of_file_uri("", path, native_path_rules());
        // The package must hold the file for both uses. A link to "b.html" is refused even when
        // the package holds it, while the same file as a resource passes.
        return native && references_.package.holds_file(*native) &&
               !(use == Use::Link && opens_as_page(path));
    }

    PageReferences& references_;
};

bool is_space_or_comma(char c) {
    return is_html_space(c) || c == ',';
}

// Good for a single run, which moves the output out. It holds a view of the page, so the caller
// must leave that string alone until run returns.
class Confiner {
public:
    Confiner(std::string_view page, PageReferences& references) : in_(page), judge_(references) {
        // Leaves room for some growth by escapes and end tags: a page of 64000 bytes reserves
        // 65000.
        out_.reserve(page.size() + page.size() / 64);
    }

    std::string run() {
        // Found before the pass, so that the page's final </body> and </html> are not handled as
        // markup and the missing end tags can be put in front of them.
        const std::size_t tail = closing_tail();
        std::size_t pos = 0;
        while (pos < tail) {
            const std::size_t lt = in_.find('<', pos);
            // Also true for npos, when no "<" is left.
            if (lt >= tail) {
                break;
            }
            pos = markup(lt);
        }
        // An unfinished comment or raw text element can run over the closing tail. Then pos lies
        // beyond it, and the end tags must come after what was consumed.
        close_all(std::max(pos, tail));
        std::string out = std::move(out_);
        if (has_scripts_) {
            // Only now is it known whether the page has scripts: the first may come long after the
            // place for the notice. The noted offset still holds, as out_ has only grown at its
            // end.
            out.insert(notice_place(), script_notice_html);
        }
        return out;
    }

private:
    // The markup starting at `lt`; returns where the text goes on.
    std::size_t markup(std::size_t lt) {
        // The branches follow the tokenizer's own cases for what comes after "<". Each returns a
        // position beyond `lt`, which keeps the loop in run moving; input that a branch leaves
        // alone is copied later by copy_until.
        const std::string_view rest = in_.substr(lt);
        if (rest.size() > 1 && is_ascii_letter(rest[1])) {
            return start_tag(lt);
        }
        if (rest.starts_with("</")) {
            if (rest.size() > 2 && is_ascii_letter(rest[2])) {
                return end_tag(lt);
            }
            if (rest.size() == 2) {
                // Text, which the end tags that may follow must not continue.
                replace(lt, lt + 1, "&lt;");
                return in_.size();
            }
            // The tokenizer drops "</>" without making anything of it, so it can stay.
            if (rest[2] == '>') {
                return lt + 3;
            }
            return comment_like(lt + 2);
        }
        if (rest.starts_with("<!--")) {
            const std::size_t body = lt + 4;
            // "<!-->" and "<!--->" are complete, empty comments to the tokenizer. Searching on for
            // "-->" would take the markup after them for comment text.
            if (in_.substr(body).starts_with(">")) {
                return body + 1;
            }
            if (in_.substr(body).starts_with("->")) {
                return body + 2;
            }
            // Steps by one character, not two, so that "--->" is found: in "a--->" the dashes at 1
            // are followed by "->", those at 2 by ">", and the comment ends at 5.
            for (std::size_t dashes = in_.find("--", body); dashes != std::string_view::npos;
                 dashes = in_.find("--", dashes + 1)) {
                const std::string_view after = in_.substr(dashes + 2);
                if (after.starts_with(">") || after.starts_with("!>")) {
                    escape_less_than(body, dashes, "&lt;");
                    // Three characters for "-->", four for "--!>", which ends a comment too.
                    return dashes + (after[0] == '>' ? 3 : 4);
                }
            }
            // An unfinished comment would swallow the end tags that close_all appends. The rest of
            // the input has to be copied first, so that "-->" lands behind it.
            escape_less_than(body, in_.size(), "&lt;");
            copy_until(in_.size());
            out_ += "-->";
            return in_.size();
        }
        if (rest.starts_with("<![CDATA[")) {
            // Text in SVG and MathML, a comment up to the first ">" elsewhere: text in both.
            const std::size_t body = lt + 9;
            // Without "]]>" the section runs to the end of the text. `after` is worked out before
            // `end` is clamped, because npos is what tells the two cases apart.
            std::size_t end = in_.find("]]>", body);
            const std::size_t after = end == std::string_view::npos ? in_.size() : end + 3;
            end = std::min(end, in_.size());
            // The CDATA markers are left out and only the escaped content is written:
            // "<![CDATA[a<b]]>" comes out as "a&lt;b".
            copy_until(lt);
            escape_text(in_.substr(body, end - body), true);
            copied_ = after;
            return after;
        }
        if (rest.starts_with("<!") || rest.starts_with("<?")) {
            return comment_like(lt + 2);
        }
        // Text, which what follows once confined must not continue into markup.
        replace(lt, lt + 1, "&lt;");
        return lt + 1;
    }

    // A declaration or bogus comment from `body` up to the first ">".
    std::size_t comment_like(std::size_t body) {
        const std::size_t end = in_.find('>', body);
        if (end == std::string_view::npos) {
            // The ">" supplied here ends the construct before the end tags that follow, which
            // would otherwise become part of it.
            escape_less_than(body, in_.size(), "&lt;");
            copy_until(in_.size());
            out_ += '>';
            return in_.size();
        }
        escape_less_than(body, end, "&lt;");
        return end + 1;
    }

    // Where the name of a tag that starts at `begin` ends.
    std::size_t tag_name_end(std::size_t begin) const {
        std::size_t end = begin;
        while (end < in_.size() && !is_html_space(in_[end]) && in_[end] != '/' && in_[end] != '>') {
            ++end;
        }
        return end;
    }

    // The text from `lt` on left out, as the browser leaves out a tag the text ends in.
    std::size_t drop_rest(std::size_t lt) {
        // Moving copied_ on without appending anything is what leaves input out of the page.
        copy_until(lt);
        copied_ = in_.size();
        return in_.size();
    }

    // Works with the original name throughout, even where another one is written, so the later
    // tests and open_ need not know of the renaming.
    std::size_t start_tag(std::size_t lt) {
        const std::size_t name_end = tag_name_end(lt + 1);
        std::string buffer;
        const std::string_view name = lowercase(in_.substr(lt + 1, name_end - lt - 1), buffer);
        const Tag tag = read_tag_attributes(in_, name_end);
        if (tag.end == std::string_view::npos) {
            return drop_rest(lt);
        }
        // Copying up to the tag first makes out_.size() the output offset at which the tag will
        // start.
        if (first_element_ == std::string::npos) {
            copy_until(lt);
            first_element_ = out_.size();
        }
        if (name == "noscript") {
            replace(lt + 1, name_end, noscript_name);
        } else if (name == "xmp" || name == "plaintext") {
            // These elements show their content unparsed. As "pre" with that content escaped, it
            // looks the same but is ordinary text to the parser.
            replace(lt + 1, name_end, "pre");
        }
        if (name == "script") {
            has_scripts_ = true;
        }
        // Attributes are edited in the order in which they stand, since replace only works
        // forwards.
        for (const Attribute& attribute : tag.attributes) {
            confine_attribute(name, attribute);
        }
        // Has to follow the attributes: it may copy up to the end of the tag, after which they
        // could no longer be edited.
        note_place(name, tag.end);
        // Nothing ends a plaintext element, so all the rest of the input is its text, and the
        // "pre" written for it is closed at once.
        if (name == "plaintext") {
            copy_until(tag.end);
            escape_text(in_.substr(tag.end), true);
            copied_ = in_.size();
            out_ += "</pre>";
            return in_.size();
        }
        if (is_one_of(name, raw_text_elements)) {
            return raw_text(name, tag.end);
        }
        // Raw text elements do not get here; raw_text sees to their end tags itself.
        keep_open(name);
        return tag.end;
    }

    std::size_t end_tag(std::size_t lt) {
        const std::size_t name_end = tag_name_end(lt + 2);
        std::string buffer;
        const std::string_view name = lowercase(in_.substr(lt + 2, name_end - lt - 2), buffer);
        const Tag tag = read_tag_attributes(in_, name_end);
        if (tag.end == std::string_view::npos) {
            return drop_rest(lt);
        }
        // Left out in mid-page, so that content after them stays inside the body. Those of the
        // closing tail never come this way, as run stops before them.
        if (name == "body" || name == "html") {
            copy_until(lt);
            copied_ = tag.end;
            return tag.end;
        }
        if (name == "noscript") {
            replace(lt + 2, name_end, noscript_name);
        }
        // Searches from the innermost element outwards and forgets the match with everything
        // opened inside it: with div, b and i open, "</b>" leaves div. An end tag without a match
        // changes nothing.
        for (std::size_t k = open_.size(); k-- > 0;) {
            if (open_[k] == name) {
                open_.resize(k);
                break;
            }
        }
        // Browsers ignore attributes on end tags, so their URLs need no judging, only their "<"
        // escaping.
        for (const Attribute& attribute : tag.attributes) {
            escape_attribute_value(attribute);
        }
        if (name == "head" && head_end_ == std::string::npos) {
            copy_until(tag.end);
            head_end_ = out_.size();
        }
        return tag.end;
    }

    // The text of a raw text element whose start tag ends at `begin`, up to its end tag.
    std::size_t raw_text(std::string_view name, std::size_t begin) {
        // The name must be followed by white space, "/", ">" or the end of the text: "</styles>"
        // does not end a style element, "</STYLE >" does.
        std::size_t end = begin;
        while (true) {
            end = in_.find("</", end);
            if (end == std::string_view::npos) {
                end = in_.size();
                break;
            }
            const std::size_t after = end + 2 + name.size();
            if (starts_with_ignoring_ascii_case(in_.substr(end + 2), name) &&
                (after == in_.size() || is_html_space(in_[after]) || in_[after] == '/' ||
                 in_[after] == '>')) {
                break;
            }
            end += 2;
        }
        const std::string_view text = in_.substr(begin, end - begin);
        copy_until(begin);
        if (name == "style") {
            // "<!--" is nothing to CSS where SVG or MathML holds the style, and a space in its
            // place joins no tokens; it goes first, so that a url() right after it is seen.
            std::string plain(text);
            for (std::size_t at = plain.find("<!--"); at != std::string::npos;
                 at = plain.find("<!--", at)) {
                plain.replace(at, 4, " ");
            }
            // The callback gets each URL found and returns its replacement, or nothing to keep it,
            // by the same rules as for resource attributes.
            const std::string css = rewrite_style_urls(
                plain, [this](std::string_view url) { return resource_url(url); });
            // A CSS escape keeps "<" out of the markup, and "&" from being read as a
            // reference there.
            for (const char c : css) {
                // The space ends the CSS escape; without it a following hex digit would be read as
                // part of it, as in "\3Ca".
                out_.append(c == '<'   ? std::string_view("\\3C ")
                            : c == '&' ? std::string_view("\\26 ")
                                       : std::string_view(&c, 1));
            }
        } else if (name == "script") {
            // Browsers do not decode character references in script text, so "&lt;" would not do;
            // "\x3C" reads as "<" in a JavaScript string.
            for (const char c : text) {
                out_.append(c == '<' ? std::string_view("\\x3C") : std::string_view(&c, 1));
            }
        } else {
            // The text of an xmp element becomes ordinary content of a "pre", where references are
            // decoded, so a literal "&lt;" must become "&amp;lt;". The others keep their element,
            // and "&" keeps its meaning there.
            escape_text(text, name == "xmp");
        }
        copied_ = end;
        const std::string_view closing_name = name == "xmp" ? "pre" : name;
        // No end tag was found, so one is supplied; otherwise the element would take in whatever
        // close_all writes next.
        if (end == in_.size()) {
            out_.append("</").append(closing_name).append(">");
            return end;
        }
        const Tag tag = read_tag_attributes(in_, end + 2 + name.size());
        // The end tag itself never reaches its ">". What there is of it is dropped and a complete
        // one written.
        if (tag.end == std::string_view::npos) {
            out_.append("</").append(closing_name).append(">");
            copied_ = in_.size();
            return in_.size();
        }
        if (name == "xmp") {
            replace(end + 2, end + 2 + name.size(), "pre");
        }
        for (const Attribute& attribute : tag.attributes) {
            escape_attribute_value(attribute);
        }
        return tag.end;
    }

    // Judges the decoded value but writes it back only if something has to change; a value that
    // stays still has its "<" escaped.
    void confine_attribute(std::string_view element, const Attribute& attribute) {
        std::string buffer;
        const std::string_view name = lowercase(attribute.name, buffer);
        // An event handler counts as a script for the notice. The length test keeps a bare "on"
        // from counting.
        if (name.size() > 2 && name.starts_with("on")) {
            has_scripts_ = true;
        }
        const bool has_value = attribute.value_end != 0;
        const std::string_view raw =
            in_.substr(attribute.value_begin, attribute.value_end - attribute.value_begin);
        // Only a value with "(" (or a reference that may stand for one) can hold CSS URLs.
        const bool url_attribute = is_one_of(name, resource_attributes) ||
                                   is_one_of(name, candidate_attributes) ||
                                   is_one_of(name, url_list_attributes);
        // Nothing reads data-… as a URL or as style.
        if (!url_attribute &&
            (name.starts_with("data-") || raw.find_first_of("(&") == std::string_view::npos)) {
            escape_attribute_value(attribute);
            return;
        }
        const std::string value = attribute_text(raw);
        const bool link_href =
            (name == "href" || name == "xlink:href") && (element == "a" || element == "area");
        // Whatever its value, a base URL would make relative references start somewhere other than
        // the folder that judge resolves them against.
        if (element == "base" && name == "href") {
            disarm(attribute);
            return;
        }
        if (link_href) {
            if (!has_value) {
                return;
            }
            // A refused link loses its href by renaming, so the element stays in place with its
            // text but leads nowhere.
            const Verdict verdict = judge_.judge(value, Use::Link);
            if (!verdict.allowed) {
                disarm(attribute);
                return;
            }
            if (!verdict.written.empty()) {
                set_value(attribute, verdict.written);
                return;
            }
        } else if (is_one_of(name, resource_attributes) &&
                   (name != "data" || element == "object")) {
            if (has_value) {
                // No result means the URL stays, and control falls through to the escaping at the
                // end.
                if (std::optional<std::string> url = resource_url(value)) {
                    set_value(attribute, *url);
                    return;
                }
            }
        } else if (is_one_of(name, candidate_attributes)) {
            if (std::optional<std::string> candidates = confined_candidates(value)) {
                set_value(attribute, *candidates);
                return;
            }
        } else if (is_one_of(name, url_list_attributes)) {
            if (std::optional<std::string> urls = confined_url_list(value)) {
                set_value(attribute, *urls);
                return;
            }
        } else if (value.find('(') != std::string::npos) {
            // Style, and the presentation attributes of SVG, which take url() too.
            const std::string css = rewrite_style_urls(
                value, [this](std::string_view url) { return resource_url(url); });
            if (css != value) {
                set_value(attribute, css);
                return;
            }
        }
        escape_attribute_value(attribute);
    }

    // What to write for a resource URL, or nothing to keep it.
    std::optional<std::string> resource_url(std::string_view url) {
        Verdict verdict = judge_.judge(url, Use::Resource);
        if (!verdict.allowed) {
            return std::string(inert_url);
        }
        if (!verdict.written.empty()) {
            return std::move(verdict.written);
        }
        return std::nullopt;
    }

    // A srcset, its URLs confined, or nothing when each stays.
    std::optional<std::string> confined_candidates(std::string_view value) {
        // Works candidate by candidate: in "/a.png 1x, b.png 2x" the first URL is refused, and if
        // the second stays the result is "about:invalid 1x, b.png 2x". The list is built in any
        // case but returned only when a URL changed.
        std::string out;
        bool changed = false;
        std::size_t pos = 0;
        while (true) {
            while (pos < value.size() && is_space_or_comma(value[pos])) {
                ++pos;
            }
            if (pos >= value.size()) {
                break;
            }
            // pos stands on neither a space nor a comma here, so the URL keeps at least one
            // character even after its trailing commas are removed.
            std::size_t url_end = pos;
            while (url_end < value.size() && !is_html_space(value[url_end])) {
                ++url_end;
            }
            std::string_view url = value.substr(pos, url_end - pos);
            std::size_t end = url_end;
            // A comma at the end of the URL closes the candidate without descriptors, as in
            // "a.png, b.png"; a comma inside, as in "a,b.png", belongs to the URL.
            if (url.ends_with(',')) {
                while (url.ends_with(',')) {
                    url.remove_suffix(1);
                }
            } else {
                // Descriptors run to a comma outside parentheses.
                bool in_parentheses = false;
                while (end < value.size() && (in_parentheses || value[end] != ',')) {
                    // Parentheses do not nest: the first ")" closes them, and the next comma ends
                    // the candidate.
                    in_parentheses = value[end] == '(' || (in_parentheses && value[end] != ')');
                    ++end;
                }
            }
            const std::optional<std::string> written = resource_url(url);
            changed = changed || written.has_value();
            out.append(out.empty() ? "" : ", ")
                .append(written ? *written : std::string(url))
                .append(value.substr(url_end, end - url_end));
            pos = end;
        }
        return changed ? std::optional<std::string>(out) : std::nullopt;
    }

    // Split at white space alone, so a comma stays part of its URL. A changed list comes back
    // joined by single spaces.
    std::optional<std::string> confined_url_list(std::string_view value) {
        std::string out;
        bool changed = false;
        for (std::size_t pos = 0; pos < value.size();) {
            while (pos < value.size() && is_html_space(value[pos])) {
                ++pos;
            }
            std::size_t end = pos;
            while (end < value.size() && !is_html_space(value[end])) {
                ++end;
            }
            if (end > pos) {
                const std::string_view url = value.substr(pos, end - pos);
                const std::optional<std::string> written = resource_url(url);
                changed = changed || written.has_value();
                out.append(out.empty() ? "" : " ").append(written ? *written : std::string(url));
            }
            pos = end;
        }
        return changed ? std::optional<std::string>(out) : std::nullopt;
    }

    void disarm(const Attribute& attribute) {
        // The name must be a view into in_ itself, not a lower-case copy, for this difference to
        // be an offset.
        const auto at = static_cast<std::size_t>(attribute.name.data() - in_.data());
        copy_until(at);
        // copied_ still stands at the name, so the original name follows the prefix: href="x"
        // becomes data-disarmed-href="x".
        out_ += disarmed_prefix;
        escape_attribute_value(attribute);
    }

    void set_value(const Attribute& attribute, std::string_view value) {
        if (attribute.value_end == 0) {
            return;
        }
        // The old quotes are replaced along with the value, since the new text brings its own; an
        // unquoted value gains quotes this way.
        const auto [begin, end] = value_span(attribute);
        replace(begin, end, quoted_attribute_value(value));
    }

    // A value holding "<" written again with a reference in its place.
    void escape_attribute_value(const Attribute& attribute) {
        const std::string_view raw =
            in_.substr(attribute.value_begin, attribute.value_end - attribute.value_begin);
        if (attribute.value_end == 0 || raw.find('<') == std::string_view::npos) {
            return;
        }
        const auto [begin, end] = value_span(attribute);
        // Equal starts mean an unquoted value, which is decoded and written again in quotes. In a
        // quoted one only the "<" are replaced, and its other references stay as they are.
        if (begin == attribute.value_begin) {
            replace(begin, end, quoted_attribute_value(attribute_text(raw)));
            return;
        }
        escape_less_than(attribute.value_begin, attribute.value_end, "&lt;");
    }

    // The value with its quotes.
    std::pair<std::size_t, std::size_t> value_span(const Attribute& attribute) const {
        // Attribute does not record the quoting, so the characters on both sides are compared; the
        // bounds are tested before either is read.
        const bool quoted =
            attribute.value_begin > 0 &&
            (in_[attribute.value_begin - 1] == '"' || in_[attribute.value_begin - 1] == '\'') &&
            attribute.value_end < in_.size() &&
            in_[attribute.value_end] == in_[attribute.value_begin - 1];
        return quoted ? std::pair{attribute.value_begin - 1, attribute.value_end + 1}
                      : std::pair{attribute.value_begin, attribute.value_end};
    }

    // Text written with "<" (and "&" when `ampersands`) as references.
    void escape_text(std::string_view text, bool ampersands) {
        // Appends straight to out_ and leaves copied_ alone: the caller copies up to the text
        // beforehand and moves copied_ past it afterwards.
        for (const char c : text) {
            if (c == '<') {
                out_ += "&lt;";
            } else if (c == '&' && ampersands) {
                out_ += "&amp;";
            } else {
                out_ += c;
            }
        }
    }

    void escape_less_than(std::size_t begin, std::size_t end, std::string_view replacement) {
        // The search may run past `end`; a hit there, or npos, ends the loop.
        for (std::size_t at = in_.find('<', begin); at < end; at = in_.find('<', at + 1)) {
            replace(at, at + 1, replacement);
        }
    }

    void keep_open(std::string_view name) {
        // Names with other characters, such as "svg:rect", are not tracked, so the end tags
        // written later are made of these characters only.
        if (is_one_of(name, unclosed_elements) ||
            name.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789-") != std::string::npos) {
            return;
        }
        // In "<li>a<li>b" the second li ends the first, so one entry, and one end tag, is enough
        // for both.
        if (!open_.empty() && open_.back() == name && is_one_of(name, self_ending_elements)) {
            return;
        }
        open_.emplace_back(name);
    }

    // Where the text ends in nothing but white space and </body> and </html>, which stay.
    std::size_t closing_tail() const {
        // Moves backwards tag by tag: for "x</p></body></html>" it takes in "</html>", then
        // "</body>", stops at "</p>" and returns the offset of "</body>". Without such tags it
        // returns the size of the text.
        std::size_t tail = in_.size();
        while (true) {
            std::size_t end = tail;
            while (end > 0 && is_html_space(in_[end - 1])) {
                --end;
            }
            const std::size_t lt =
                end > 0 && in_[end - 1] == '>' ? in_.rfind('<', end - 1) : std::string_view::npos;
            if (lt == std::string_view::npos) {
                return tail;
            }
            const std::string_view tag = in_.substr(lt, end - lt);
            bool closes = false;
            for (const std::string_view name : {"</body", "</html"}) {
                // Either ">" follows the name directly or only white space lies between, so
                // "</body x>" does not count.
                closes =
                    closes || (starts_with_ignoring_ascii_case(tag, name) &&
                               (tag.size() == name.size() + 1 ||
                                tag.substr(name.size(), tag.size() - name.size() - 1)
                                        .find_first_not_of(" \t\n\r\f") == std::string_view::npos));
            }
            if (!closes) {
                return tail;
            }
            tail = lt;
        }
    }

    // The page's open elements closed where its closing tail starts.
    void close_all(std::size_t tail) {
        copy_until(std::min(tail, in_.size()));
        // Innermost first, so that the elements nest properly. open_ holds the original
        // "noscript", which has to be closed under the name written for its start tag.
        for (std::size_t k = open_.size(); k-- > 0;) {
            out_.append("</").append(open_[k] == "noscript" ? noscript_name : open_[k]).append(">");
        }
        copy_until(in_.size());
    }

    // Where the notice goes: after <body>, else after </head>, else after <html>, else before
    // the first element.
    void note_place(std::string_view name, std::size_t tag_end) {
        // Only the first body and html tags count. The copy brings the output up to the end of the
        // tag, so that its size is the offset just past it.
        if ((name == "body" && body_start_ == std::string::npos) ||
            (name == "html" && html_start_ == std::string::npos)) {
            copy_until(tag_end);
            (name == "body" ? body_start_ : html_start_) = out_.size();
        }
    }

    std::size_t notice_place() const {
        for (const std::size_t place : {body_start_, head_end_, html_start_, first_element_}) {
            if (place != std::string::npos) {
                return place;
            }
        }
        return out_.size();
    }

    void copy_until(std::size_t pos) {
        // A position already passed copies nothing, so no input is written twice.
        if (pos > copied_) {
            out_.append(in_, copied_, pos - copied_);
            copied_ = pos;
        }
    }

    // `begin` must not lie before copied_, or the replacement would come after text already copied
    // and copied_ could move back.
    void replace(std::size_t begin, std::size_t end, std::string_view text) {
        copy_until(begin);
        out_.append(text);
        copied_ = end;
    }

    // The input; attribute spans and the positions passed between the methods are offsets into it.
    std::string_view in_;
    ReferenceJudge judge_;
    std::string out_;
    // The input before this offset has been copied, replaced or left out; what follows is still to
    // come.
    std::size_t copied_ = 0;
    // Elements still open, outermost first, under their original names in lower case.
    std::vector<std::string> open_;
    bool has_scripts_ = false;
    // This and the next three are offsets into out_, not into in_, and npos until the tag
    // concerned has been met.
    std::size_t body_start_ = std::string::npos;
    std::size_t head_end_ = std::string::npos;
    std::size_t html_start_ = std::string::npos;
    std::size_t first_element_ = std::string::npos;
};

}  // namespace

void confine_page(std::string& page, PageReferences& references) {
    Confiner confiner(page, references);
    std::string confined = confiner.run();
    // Assigned only after the run, because the Confiner reads from `page` until then.
    page = std::move(confined);
}
