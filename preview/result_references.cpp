/*
 * Rewrites the URL attributes of a libxml2 tree so that relative references carry the folder's
 * URI. The walk gathers candidate attributes by name; the value of each then goes through
 * resolved_reference, which returns either the full form or an empty string, meaning that the
 * attribute is left untouched. Only a value that passes the tests for fragments, queries, rooted
 * paths and schemes is joined to the folder and encoded.
 */
#include "preview/result_references.h"

#include <array>
#include <vector>

#include "base/handle.h"
#include "base/text.h"

namespace {

// libxml2's xmlFree is a variable holding a function pointer, which cannot serve as a template
// argument; a function can.
void free_xml_text(xmlChar* text) {
    xmlFree(text);
}

// HTML's attributes that hold one URL, by name; "data" only counts on <object>.
constexpr std::array<std::string_view, 10> url_attributes{
    "href",       "src",  "background", "poster", "action",
    "formaction", "cite", "longdesc",   "lowsrc", "codebase"};

std::string_view name_of(const xmlChar* name) {
    return reinterpret_cast<const char*>(name);
}

bool names(const xmlChar* name, std::string_view expected) {
    return equals_ignoring_ascii_case(name_of(name), expected);
}

// Only the local name is compared, so a namespaced xlink:href counts as "href" too.
bool holds_url(const xmlNode& element, const xmlAttr& attribute) {
    for (const std::string_view url_attribute : url_attributes) {
        if (names(attribute.name, url_attribute)) {
            return true;
        }
    }
    return names(attribute.name, "data") && names(element.name, "object");
}

bool is_ascii_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r';
}

bool is_ascii_letter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// A scheme ("http:", "data:", "C:" of a drive path) before any "/", "?" or "#".
bool has_scheme(std::string_view reference) {
    if (reference.empty() || !is_ascii_letter(reference[0])) {
        return false;
    }
    // "images/a:b.png" stops at the "/" with false, and "photo.png" runs out of characters without
    // a colon.
    for (const char c : reference.substr(1)) {
        if (c == ':') {
            return true;
        }
        if (!is_ascii_letter(c) && !(c >= '0' && c <= '9') && c != '+' && c != '-' && c != '.') {
            return false;
        }
    }
    return false;
}

}  // namespace

void append_url_bytes(std::string& out, std::string_view text) {
    static constexpr char hex[] = "0123456789ABCDEF";
    for (const char c : text) {
        // Unsigned, because where char is signed a byte such as 0xC3 would be negative and index
        // outside `hex`. An "é", the bytes C3 A9, becomes "%C3%A9".
        const auto byte = static_cast<unsigned char>(c);
        if (c == '\\') {
            out += '/';
        } else if (byte <= 0x20 || byte >= 0x7F || c == '"' || c == '<' || c == '>' || c == '^' ||
                   c == '`' || c == '{' || c == '|' || c == '}') {
            out += '%';
            out += hex[byte >> 4];
            out += hex[byte & 0xF];
        } else {
            out += c;
        }
    }
}

namespace {

void resolve_attribute(xmlNode& element, xmlAttr& attribute, const std::string& folder_uri) {
    const Handle<free_xml_text> value(xmlNodeGetContent(reinterpret_cast<xmlNode*>(&attribute)));
    if (!value) {
        return;
    }
    const std::string resolved = resolved_reference(name_of(value.get()), folder_uri);
    if (!resolved.empty()) {
        // Set as text: an "&" of a query must not be read as the start of a reference.
        xmlSetNsProp(&element, attribute.ns, attribute.name,
                     reinterpret_cast<const xmlChar*>(resolved.c_str()));
    }
}

}  // namespace

std::string resolved_reference(std::string_view reference, std::string_view folder_uri) {
    while (!reference.empty() && is_ascii_space(reference.front())) {
        reference.remove_prefix(1);
    }
    while (!reference.empty() && is_ascii_space(reference.back())) {
        reference.remove_suffix(1);
    }
    if (reference.empty() || reference[0] == '#' || reference[0] == '?' || reference[0] == '/' ||
        reference[0] == '\\' || has_scheme(reference)) {
        return {};
    }
    // Plain joining: "img\a b.png" adds "img/a%20b.png" to the folder, and ".." segments are kept
    // for the browser to collapse.
    std::string resolved(folder_uri);
    append_url_bytes(resolved, reference);
    return resolved;
}

void resolve_references_against(xmlDocPtr result, const std::string& folder_uri) {
    if (result == nullptr) {
        return;
    }
    // Depth first without recursion, results can be nested deeply.
    std::vector<std::pair<xmlNode*, xmlAttr*>> references;
    // Each entry is the first node of a sibling chain; the null of an empty document just ends the
    // inner loop at once.
    std::vector<xmlNode*> pending{result->children};
    while (!pending.empty()) {
        xmlNode* node = pending.back();
        pending.pop_back();
        for (; node != nullptr; node = node->next) {
            if (node->type != XML_ELEMENT_NODE) {
                continue;
            }
            for (xmlAttr* attribute = node->properties; attribute != nullptr;
                 attribute = attribute->next) {
                if (holds_url(*node, *attribute)) {
                    references.emplace_back(node, attribute);
                }
            }
            if (node->children != nullptr) {
                pending.push_back(node->children);
            }
        }
    }
    // Values change only after the walk, so no attribute list is modified while it is being
    // traversed.
    for (const auto& [element, attribute] : references) {
        resolve_attribute(*element, *attribute, folder_uri);
    }
}
