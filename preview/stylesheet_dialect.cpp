#include "preview/stylesheet_dialect.h"

#include <libexslt/exslt.h>
#include <libxslt/extensions.h>
#include <libxslt/xsltInternals.h>

#include <array>
#include <vector>

namespace {

const auto* const msxsl_namespace = BAD_CAST "urn:schemas-microsoft-com:xslt";

bool is_xpath_space(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

bool beyond_ascii(char c) {
    return static_cast<unsigned char>(c) >= 0x80;
}

// Notes in `at` where "child::" goes in the expression that starts at `from`, and returns where
// it ends: the "}" that closes it inside an attribute value template, else the text's end.
std::size_t find_child_axis_places(std::string_view text, std::size_t from, bool in_template,
                                   std::vector<std::size_t>& at) {
    std::size_t i = from;
    while (i < text.size()) {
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
            // Blanks may stand between the "/" and its step, as libxml2 reads it.
            std::size_t step = i + 1;
            while (step < text.size() && is_xpath_space(text[step])) {
                ++step;
            }
            if (step < text.size() && beyond_ascii(text[step])) {
                at.push_back(step);
            }
            i = step;
        } else {
            ++i;
        }
    }
    return i;
}

std::optional<std::string> with_child_axis_at(std::string_view text,
                                              const std::vector<std::size_t>& at) {
    if (at.empty()) {
        return std::nullopt;
    }
    constexpr std::string_view child_axis = "child::";
    std::string rewritten;
    rewritten.reserve(text.size() + at.size() * child_axis.size());
    std::size_t copied = 0;
    for (const std::size_t place : at) {
        rewritten.append(text.substr(copied, place - copied)).append(child_axis);
        copied = place;
    }
    rewritten.append(text.substr(copied));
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

bool is_xslt(const xmlNode* node) {
    return node->ns != nullptr && xmlStrEqual(node->ns->href, XSLT_NAMESPACE);
}

enum class Holds { Nothing, Expression, ValueTemplate };

Holds what_attribute_holds(const xmlNode* element, const xmlAttr* attribute) {
    const std::string_view name = name_of(attribute->name);
    if (!is_xslt(element)) {
        // Every attribute of a literal result element is a template, but for the XSLT ones.
        const bool xslt_attribute =
            attribute->ns != nullptr && xmlStrEqual(attribute->ns->href, XSLT_NAMESPACE);
        return xslt_attribute ? Holds::Nothing : Holds::ValueTemplate;
    }
    if (attribute->ns != nullptr) {
        return Holds::Nothing;
    }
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
        const Holds holds = what_attribute_holds(element, attribute);
        // Entities are substituted when a stylesheet is read: a value is one text node.
        const xmlNode* text = attribute->children;
        if (holds == Holds::Nothing || text == nullptr || text->type != XML_TEXT_NODE ||
            text->next != nullptr) {
            continue;
        }
        const std::string_view value = name_of(text->content);
        const std::optional<std::string> adapted = holds == Holds::Expression
                                                       ? with_child_axis_in_expression(value)
                                                       : with_child_axis_in_template(value);
        if (adapted) {
            xmlSetNsProp(element, attribute->ns, attribute->name, BAD_CAST adapted->c_str());
        }
    }
}

// The elements of a stylesheet whose attributes may hold expressions: the XSLT elements and
// the literal result elements, not the data that the top level may hold besides them.
bool holds_instructions(const xmlNode* element, const xmlNode* root) {
    return is_xslt(element) || element->parent != root || !is_xslt(root);
}

}  // namespace

void register_dialect_functions() {
    const xmlXPathFunction node_set =
        xsltExtModuleFunctionLookup(BAD_CAST "node-set", EXSLT_COMMON_NAMESPACE);
    if (node_set != nullptr) {
        xsltRegisterExtModuleFunction(BAD_CAST "node-set", msxsl_namespace, node_set);
    }
}

std::optional<std::string> with_child_axis_in_expression(std::string_view expression) {
    std::vector<std::size_t> at;
    find_child_axis_places(expression, 0, false, at);
    return with_child_axis_at(expression, at);
}

std::optional<std::string> with_child_axis_in_template(std::string_view value_template) {
    std::vector<std::size_t> at;
    std::size_t i = 0;
    while (i < value_template.size()) {
        const char c = value_template[i];
        const bool doubled = i + 1 < value_template.size() && value_template[i + 1] == c;
        if (c == '{' && !doubled) {
            i = find_child_axis_places(value_template, i + 1, true, at) + 1;
        } else {
            i += (c == '{' || c == '}') && doubled ? 2 : 1;
        }
    }
    return with_child_axis_at(value_template, at);
}

void adapt_stylesheet_dialect(xmlDocPtr stylesheet) {
    xmlNode* const root = xmlDocGetRootElement(stylesheet);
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
