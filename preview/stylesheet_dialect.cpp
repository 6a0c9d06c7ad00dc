#include "preview/stylesheet_dialect.h"

#include <libexslt/exslt.h>
#include <libxslt/extensions.h>
#include <libxslt/xsltInternals.h>

#include <array>
#include <cctype>

namespace {

const auto* const msxsl_namespace = BAD_CAST "urn:schemas-microsoft-com:xslt";

bool is_xpath_space(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

bool is_name_byte(char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte >= 0x80 || std::isalnum(byte) != 0 || c == '_' || c == '-' || c == '.';
}

// Whether the "/" at `slash` surely parts two steps of one path (after a name, "]", ")" or a
// "."), which libxml2 compiles whatever follows; after an operator name (and, or, div, mod), a
// number or anything else it may start a path at the root.
bool parts_steps(std::string_view text, std::size_t slash) {
    const char before = slash > 0 ? text[slash - 1] : '\0';
    if (before == ')' || before == ']' || before == '.') {
        return true;
    }
    const auto last = static_cast<unsigned char>(before);
    // A name's last letter, unless it may be an operator name's: all four end in d, r or v.
    if ((last >= 0x80 || std::isalpha(last) != 0) && before != 'd' && before != 'r' &&
        before != 'v') {
        return true;
    }
    if (!is_name_byte(before)) {
        return false;
    }
    std::size_t start = slash - 1;
    while (start > 0 && is_name_byte(text[start - 1])) {
        --start;
    }
    const std::string_view word = text.substr(start, slash - start);
    const auto first = static_cast<unsigned char>(word.front());
    const bool name = first >= 0x80 || std::isalpha(first) != 0 || first == '_';
    return name && word != "and" && word != "or" && word != "div" && word != "mod";
}

constexpr std::size_t no_place = std::string_view::npos;

// Where "child::" goes for the "/" at `slash`: before its step when the step begins with a
// character beyond ASCII (which only a name can), blanks apart, and the "/" may start a path at
// the root; else no_place.
std::size_t child_axis_place(std::string_view text, std::size_t slash) {
    std::size_t step = slash + 1;
    while (step < text.size() && is_xpath_space(text[step])) {
        ++step;
    }
    const bool name_beyond_ascii =
        step < text.size() && static_cast<unsigned char>(text[step]) >= 0x80;
    return name_beyond_ascii && !parts_steps(text, slash) ? step : no_place;
}

constexpr std::string_view child_axis = "child::";

// The bytes the scan below stops at; it passes over every other in one step.
constexpr std::array<bool, 256> scan_stops = [] {
    std::array<bool, 256> stops{};
    for (const char c : {'\'', '"', '/', '}'}) {
        stops[static_cast<unsigned char>(c)] = true;
    }
    return stops;
}();

// Calls `place` with each place where "child::" goes in the expression that starts at `from`,
// and returns where it ends: the "}" that closes it in an attribute value template, else the
// text's end.
template <typename Place>
std::size_t child_axis_places_in_expression(std::string_view text, std::size_t from,
                                            bool in_template, Place& place) {
    std::size_t i = from;
    while (i < text.size()) {
        if (!scan_stops[static_cast<unsigned char>(text[i])]) {
            ++i;
            continue;
        }
        const char c = text[i];
        if (c == '\'' || c == '"') {
            const std::size_t close = text.find(c, i + 1);
            if (close == std::string_view::npos) {
                return text.size();
            }
            i = close + 1;
        } else if (c == '}' && in_template) {
            return i;
        } else if (c == '/') {
            if (const std::size_t step = child_axis_place(text, i); step != no_place) {
                place(step);
            }
            ++i;
        } else {
            ++i;
        }
    }
    return i;
}

// The same over a whole expression, or over an attribute value template's expressions.
template <typename Place>
void child_axis_places(std::string_view text, bool value_template, Place&& place) {
    if (!value_template) {
        child_axis_places_in_expression(text, 0, false, place);
        return;
    }
    std::size_t i = 0;
    while (i < text.size()) {
        const char c = text[i];
        const bool doubled = i + 1 < text.size() && text[i + 1] == c;
        if (c == '{' && !doubled) {
            i = child_axis_places_in_expression(text, i + 1, true, place) + 1;
        } else {
            i += (c == '{' || c == '}') && doubled ? 2 : 1;
        }
    }
}

// Whether any "/" needs "child::", in a literal or not: the quick test that passes over most
// values.
bool may_need_child_axis(std::string_view text) {
    for (std::size_t slash = text.find('/'); slash != std::string_view::npos;
         slash = text.find('/', slash + 1)) {
        if (child_axis_place(text, slash) != no_place) {
            return true;
        }
    }
    return false;
}

// The text with "child::" in its places, into `rewritten` (whose room is reused); false when
// nothing is to change.
bool rewrite_with_child_axis(std::string_view text, bool value_template, std::string& rewritten) {
    if (!may_need_child_axis(text)) {
        return false;
    }
    bool changed = false;
    std::size_t copied = 0;
    child_axis_places(text, value_template, [&](std::size_t place) {
        if (!changed) {
            rewritten.clear();
            changed = true;
        }
        rewritten.append(text.substr(copied, place - copied)).append(child_axis);
        copied = place;
    });
    if (changed) {
        rewritten.append(text.substr(copied));
    }
    return changed;
}

std::optional<std::string> with_child_axis(std::string_view text, bool value_template) {
    std::string rewritten;
    if (!rewrite_with_child_axis(text, value_template, rewritten)) {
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

std::string_view name_of(const xmlChar* name) {
    return reinterpret_cast<const char*>(name);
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
        const std::string_view name = name_of(attribute->name);
        for (const std::string_view expression : expression_attributes) {
            if (name == expression) {
                return Holds::Expression;
            }
        }
        const std::string_view element_name = name_of(element->name);
        for (const TemplateAttribute& entry : template_attributes) {
            if (element_name == entry.element && name == entry.attribute) {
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
                rewrite_with_child_axis(name_of(text->content), holds == Holds::ValueTemplate,
                                        rewritten_)) {
                xmlNodeSetContent(text, BAD_CAST rewritten_.c_str());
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
