#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class ElementTree;

// One element of an ElementTree: a small handle, valid as long as its tree.
class XmlElement {
public:
    // "{uri}local" for an element in a namespace, the bare local name otherwise.
    std::string_view name() const;
    // Names are stored once per tree: equal names have the same id, below name_id_count().
    std::uint32_t name_id() const;

    // In start-tag order, then the defaults of the internal DTD subset; named like elements.
    // Namespace declarations are not attributes.
    std::size_t attribute_count() const;
    std::string_view attribute_name(std::size_t index) const;
    std::string_view attribute_value(std::size_t index) const;
    std::uint32_t attribute_name_id(std::size_t index) const;

    // The character data between the start tag and the first child element (or the end tag),
    // references replaced, CDATA sections and the text around comments and processing
    // instructions joined. nullopt when there is none.
    std::optional<std::string_view> leading_text() const;

    // The character data after the end tag, up to the next sibling or the parent's end tag.
    std::optional<std::string_view> trailing_text() const;

    bool has_children() const;
    std::optional<XmlElement> first_child() const;
    std::optional<XmlElement> next_sibling() const;

    const ElementTree& tree() const { return *tree_; }

private:
    friend class ElementTree;
    XmlElement(const ElementTree& tree, std::uint32_t index) : tree_(&tree), index_(index) {}

    std::optional<std::string_view> text(std::uint64_t start, std::uint64_t end) const;

    const ElementTree* tree_;
    std::uint32_t index_;
};

// A parsed XML document, read-only once built, so several threads may read one tree.
// Elements are stored in document order, each with the index one past its last descendant,
// and all texts in one buffer in document order, so a text's end is where the next begins:
// a large document costs little beyond its own text.
class ElementTree {
public:
    ElementTree() = default;
    ElementTree(ElementTree&&) = default;
    ElementTree& operator=(ElementTree&&) = default;
    // A document can be large: it is moved, never copied by accident.
    ElementTree(const ElementTree&) = delete;
    ElementTree& operator=(const ElementTree&) = delete;

    XmlElement root() const { return XmlElement(*this, 0); }
    std::uint32_t name_id_count() const { return static_cast<std::uint32_t>(names_.size()); }
    std::string_view name_of(std::uint32_t name_id) const { return names_[name_id]; }

private:
    friend class XmlElement;
    friend class ElementTreeBuilder;

    static constexpr std::uint32_t no_parent = UINT32_MAX;

    struct Element {
        std::uint32_t name;
        std::uint32_t subtree_end;
        std::uint32_t first_attribute;
        std::uint32_t parent;
        std::uint64_t leading_start;
        std::uint64_t trailing_start;
    };
    struct Attribute {
        std::uint32_t name;
        std::uint64_t value_start;
    };
    std::vector<Element> elements_;
    std::vector<Attribute> attributes_;
    std::string texts_;
    std::string attribute_values_;
    std::vector<std::string> names_;  // each distinct name once
};

// Small enough to inline: the renderer calls these for every element.
inline std::string_view XmlElement::name() const {
    return tree_->names_[name_id()];
}

inline std::uint32_t XmlElement::name_id() const {
    return tree_->elements_[index_].name;
}

inline std::size_t XmlElement::attribute_count() const {
    const auto& elements = tree_->elements_;
    const std::size_t end = index_ + 1 < elements.size() ? elements[index_ + 1].first_attribute
                                                         : tree_->attributes_.size();
    return end - elements[index_].first_attribute;
}

inline std::string_view XmlElement::attribute_name(std::size_t index) const {
    return tree_->names_[attribute_name_id(index)];
}

inline std::uint32_t XmlElement::attribute_name_id(std::size_t index) const {
    return tree_->attributes_[tree_->elements_[index_].first_attribute + index].name;
}

inline std::string_view XmlElement::attribute_value(std::size_t index) const {
    const auto& attributes = tree_->attributes_;
    const std::size_t attribute = tree_->elements_[index_].first_attribute + index;
    const std::size_t start = attributes[attribute].value_start;
    const std::size_t end = attribute + 1 < attributes.size()
                                ? attributes[attribute + 1].value_start
                                : tree_->attribute_values_.size();
    return std::string_view(tree_->attribute_values_).substr(start, end - start);
}

inline std::optional<std::string_view> XmlElement::text(std::uint64_t start,
                                                        std::uint64_t end) const {
    if (start == end) {
        return std::nullopt;
    }
    return std::string_view(tree_->texts_).substr(start, end - start);
}

// Texts follow one another in document order: the leading text ends where the first child's
// leading text begins, or where this element's trailing text begins.
inline std::optional<std::string_view> XmlElement::leading_text() const {
    const auto& elements = tree_->elements_;
    const auto& element = elements[index_];
    const std::uint64_t end =
        has_children() ? elements[index_ + 1].leading_start : element.trailing_start;
    return text(element.leading_start, end);
}

// The trailing text ends where the next sibling's leading text begins, or where the parent's
// trailing text begins; the root's runs to the end.
inline std::optional<std::string_view> XmlElement::trailing_text() const {
    const auto& element = tree_->elements_[index_];
    if (const auto sibling = next_sibling()) {
        return text(element.trailing_start, tree_->elements_[sibling->index_].leading_start);
    }
    const std::uint64_t end = element.parent == ElementTree::no_parent
                                  ? tree_->texts_.size()
                                  : tree_->elements_[element.parent].trailing_start;
    return text(element.trailing_start, end);
}

inline bool XmlElement::has_children() const {
    return tree_->elements_[index_].subtree_end > index_ + 1;
}

inline std::optional<XmlElement> XmlElement::first_child() const {
    if (!has_children()) {
        return std::nullopt;
    }
    return XmlElement(*tree_, index_ + 1);
}

inline std::optional<XmlElement> XmlElement::next_sibling() const {
    const auto& element = tree_->elements_[index_];
    if (element.parent == ElementTree::no_parent ||
        element.subtree_end == tree_->elements_[element.parent].subtree_end) {
        return std::nullopt;
    }
    return XmlElement(*tree_, element.subtree_end);
}

// Parses a document with expat: namespace-aware, non-validating, no external DTD and no
// external entity read; the internal DTD subset's entities and attribute defaults apply.
// Accepts UTF-8, UTF-16, ISO-8859-1, US-ASCII and the legacy Japanese encodings.
// nullopt with `error` set (the parser's description with line and column, or the system's
// description when the file cannot be read).
std::optional<ElementTree> parse_element_tree_file(const std::string& path, std::string& error);
std::optional<ElementTree> parse_element_tree(std::string_view document, std::string& error);
