#include "preview/stylesheet_dialect.h"

#include <libexslt/exslt.h>
#include <libxslt/extensions.h>
#include <libxslt/xsltInternals.h>

#include <array>
#include <cstring>

namespace {

const auto* const msxsl_namespace = BAD_CAST "urn:schemas-microsoft-com:xslt";

bool is_xpath_space(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

bool is_ascii_letter(unsigned char byte) {
    const unsigned char lower = byte | 0x20;
    return lower >= 'a' && lower <= 'z';
}

bool is_name_byte(char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte >= 0x80 || is_ascii_letter(byte) || (byte >= '0' && byte <= '9') || c == '_' ||
           c == '-' || c == '.';
}

// Whether the "/" at `slash` surely parts two steps of one path (after a name, "]", ")" or a
// "."), which libxml2 compiles whatever follows; after an operator name (and, or, div, mod), a
// number or anything else it may start a path at the root.
bool parts_steps(const char* text, const char* slash) {
    const char before = slash > text ? slash[-1] : '\0';
    if (before == ')' || before == ']' || before == '.') {
        return true;
    }
    const auto last = static_cast<unsigned char>(before);
    // A name's last letter, unless it may be an operator name's: all four end in d, r or v.
    if ((last >= 0x80 || is_ascii_letter(last)) && before != 'd' && before != 'r' &&
        before != 'v') {
        return true;
    }
    if (!is_name_byte(before)) {
        return false;
    }
    const char* start = slash - 1;
    while (start > text && is_name_byte(start[-1])) {
        --start;
    }
    const std::string_view word(start, static_cast<std::size_t>(slash - start));
    const auto first = static_cast<unsigned char>(word.front());
    const bool name = first >= 0x80 || is_ascii_letter(first) || first == '_';
    return name && word != "and" && word != "or" && word != "div" && word != "mod";
}

// Where "child::" goes for the "/" at `slash` of the text that starts at `text`: before its
// step when the step begins with a character beyond ASCII (which only a name can), blanks
// apart, and the "/" may start a path at the root; else nullptr. Texts end in a NUL, which
// stops every scan here without measuring them first.
const char* child_axis_place(const char* text, const char* slash) {
    const char* step = slash + 1;
    while (is_xpath_space(*step)) {
        ++step;
    }
    if (static_cast<unsigned char>(*step) < 0x80 || parts_steps(text, slash)) {
        return nullptr;
    }
    return step;
}

constexpr std::string_view child_axis = "child::";

// The bytes the scan below stops at; it passes over every other in one step.
constexpr std::array<bool, 256> scan_stops = [] {
    std::array<bool, 256> stops{};
    for (const char c : {'\0', '\'', '"', '/', '}'}) {
        stops[static_cast<unsigned char>(c)] = true;
    }
    return stops;
}();

// Calls `place` with each place where "child::" goes in the expression that starts at `from`,
// up to the "/" at `last`, after which nothing is to change; returns the "}" that closes the
// expression in an attribute value template, or nullptr when the scan is over.
template <typename Place>
const char* child_axis_places_in_expression(const char* text, const char* from, const char* last,
                                            bool in_template, Place& place) {
    const char* i = from;
    for (;;) {
        while (!scan_stops[static_cast<unsigned char>(*i)]) {
            ++i;
        }
        const char c = *i;
        if (c == '\0') {
            return nullptr;
        }
        if (c == '}' && in_template) {
            return i;
        }
        if (c == '\'' || c == '"') {
            // A literal unclosed, or closed after the last "/", holds all that is left.
            i = std::strchr(i + 1, c);
            if (i == nullptr || i > last) {
                return nullptr;
            }
        } else if (c == '/') {
            if (const char* step = child_axis_place(text, i)) {
                place(step);
            }
            if (i == last) {
                return nullptr;
            }
        }
        ++i;
    }
}

// The same over a whole expression, or over an attribute value template's expressions.
template <typename Place>
void child_axis_places(const char* text, const char* last, bool value_template, Place&& place) {
    if (!value_template) {
        child_axis_places_in_expression(text, text, last, false, place);
        return;
    }
    const char* i = text;
    while (i <= last) {
        const char c = *i;
        const bool doubled = i[1] == c;
        if (c == '{' && !doubled) {
            i = child_axis_places_in_expression(text, i + 1, last, true, place);
            if (i == nullptr) {
                return;
            }
            ++i;
        } else {
            i += (c == '{' || c == '}') && doubled ? 2 : 1;
        }
    }
}

// The last "/" that may need "child::", in a literal or not, or nullptr: the quick pass that
// most values end with, and the bound of the scan of the others.
const char* last_child_axis_slash(const char* text) {
    const char* last = nullptr;
    for (const char* slash = std::strchr(text, '/'); slash != nullptr;
         slash = std::strchr(slash + 1, '/')) {
        // Most slashes come before an ASCII step or after a name's last character beyond ASCII
        // (where they part two steps): two bytes tell.
        const auto after = static_cast<unsigned char>(slash[1]);
        const auto before = static_cast<unsigned char>(slash > text ? slash[-1] : '\0');
        if ((after >= 0x80 || after <= ' ') && before < 0x80 &&
            child_axis_place(text, slash) != nullptr) {
            last = slash;
        }
    }
    return last;
}

// The text with "child::" in its places, into `rewritten` (whose room is reused); false when
// nothing is to change.
bool rewrite_with_child_axis(const char* text, bool value_template, std::string& rewritten) {
    const char* last = last_child_axis_slash(text);
    if (last == nullptr) {
        return false;
    }
    bool changed = false;
    const char* copied = text;
    child_axis_places(text, last, value_template, [&](const char* place) {
        if (!changed) {
            rewritten.clear();
            changed = true;
        }
        rewritten.append(copied, static_cast<std::size_t>(place - copied))
            .append(child_axis.data(), child_axis.size());
        copied = place;
    });
    if (changed) {
        rewritten.append(copied);
    }
    return changed;
}

std::optional<std::string> with_child_axis(std::string_view text, bool value_template) {
    // A copy for the NUL the scans stop at.
    const std::string terminated(text);
    std::string rewritten;
    if (!rewrite_with_child_axis(terminated.c_str(), value_template, rewritten)) {
        return std::nullopt;
    }
    return rewritten;
}

// The attributes of XSLT elements that hold an expression or a pattern.
constexpr std::array<std::string_view, 7> expression_attributes{"select", "test", "match", "use",
                                                                "count",  "from", "value"};

// The attributes of XSLT elements that are attribute value templates.
struct TemplateAttribute {
    std::string_view element;
    std::string_view attribute;
};
constexpr std::array<TemplateAttribute, 14> template_attributes{{
    {"element", "name"},
    {"element", "namespace"},
    {"attribute", "name"},
    {"attribute", "namespace"},
    {"processing-instruction", "name"},
    {"number", "format"},
    {"number", "lang"},
    {"number", "letter-value"},
    {"number", "grouping-separator"},
    {"number", "grouping-size"},
    {"sort", "lang"},
    {"sort", "data-type"},
    {"sort", "order"},
    {"sort", "case-order"},
}};

// Whether `name` is `word`, byte by byte up to its NUL, without measuring it first.
bool is(const xmlChar* name, std::string_view word) {
    for (const char c : word) {
        if (*name++ != static_cast<unsigned char>(c)) {
            return false;
        }
    }
    return *name == '\0';
}

enum class Holds { Nothing, Expression, ValueTemplate };

// One walk over a stylesheet's elements, giving "child::" where their expressions need it.
class ChildAxisWalk {
public:
    void adapt(xmlNode* root) {
        // Depth first without recursion; a subtree that holds no instructions is passed over.
        xmlNode* node = root;
        while (node != nullptr) {
            const bool enter = node->type == XML_ELEMENT_NODE && holds_instructions(node, root);
            if (enter) {
                adapt_attributes(node);
            }
            if (enter && node->children != nullptr) {
                node = node->children;
                continue;
            }
            while (node != root && node->next == nullptr) {
                node = node->parent;
            }
            node = node == root ? nullptr : node->next;
        }
    }

private:
    // A stylesheet declares the XSLT namespace once or twice: its declaration, once known, saves
    // comparing the URI at every element.
    bool is_xslt(const xmlNs* ns) {
        if (ns == nullptr) {
            return false;
        }
        if (ns == xslt_) {
            return true;
        }
        if (!xmlStrEqual(ns->href, XSLT_NAMESPACE)) {
            return false;
        }
        xslt_ = ns;
        return true;
    }

    // The elements whose attributes may hold expressions: the XSLT elements and the literal
    // result elements, not the data that the top level may hold besides them.
    bool holds_instructions(const xmlNode* element, const xmlNode* root) {
        return is_xslt(element->ns) || element->parent != root || !is_xslt(root->ns);
    }

    Holds what_attribute_holds(const xmlNode* element, const xmlAttr* attribute) {
        if (!is_xslt(element->ns)) {
            // Every attribute of a literal result element is a template, but the XSLT ones.
            return is_xslt(attribute->ns) ? Holds::Nothing : Holds::ValueTemplate;
        }
        if (attribute->ns != nullptr) {
            return Holds::Nothing;
        }
        for (const std::string_view expression : expression_attributes) {
            if (is(attribute->name, expression)) {
                return Holds::Expression;
            }
        }
        for (const TemplateAttribute& entry : template_attributes) {
            if (is(element->name, entry.element) && is(attribute->name, entry.attribute)) {
                return Holds::ValueTemplate;
            }
        }
        return Holds::Nothing;
    }

    void adapt_attributes(xmlNode* element) {
        for (xmlAttr* attribute = element->properties; attribute != nullptr;
             attribute = attribute->next) {
            // Entities are substituted when a stylesheet is read: a value is one text node.
            xmlNode* text = attribute->children;
            if (text == nullptr || text->type != XML_TEXT_NODE || text->next != nullptr) {
                continue;
            }
            const Holds holds = what_attribute_holds(element, attribute);
            if (holds != Holds::Nothing &&
                rewrite_with_child_axis(reinterpret_cast<const char*>(text->content),
                                        holds == Holds::ValueTemplate, rewritten_)) {
                xmlNodeSetContentLen(text, BAD_CAST rewritten_.data(),
                                     static_cast<int>(rewritten_.size()));
            }
        }
    }

    const xmlNs* xslt_ = nullptr;
    std::string rewritten_;
};

}  // namespace

void register_dialect_functions() {
    const xmlXPathFunction node_set =
        xsltExtModuleFunctionLookup(BAD_CAST "node-set", EXSLT_COMMON_NAMESPACE);
    if (node_set != nullptr) {
        xsltRegisterExtModuleFunction(BAD_CAST "node-set", msxsl_namespace, node_set);
    }
}

std::optional<std::string> with_child_axis_in_expression(std::string_view expression) {
    return with_child_axis(expression, false);
}

std::optional<std::string> with_child_axis_in_template(std::string_view value_template) {
    return with_child_axis(value_template, true);
}

void adapt_stylesheet_dialect(xmlDocPtr stylesheet) {
    if (xmlNode* root = xmlDocGetRootElement(stylesheet)) {
        ChildAxisWalk().adapt(root);
    }
}
