#include <QByteArray>
#include <expat.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <new>
#include <system_error>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "preview/element_tree.h"
#include "preview/legacy_encoding.h"

namespace {

constexpr int chunk_size = 64 * 1024;

// The parser's own wording, then where it stopped.
std::string describe_position(XML_Parser parser, XML_Error code) {
    return std::string(XML_ErrorString(code)) + ": line " +
           std::to_string(XML_GetCurrentLineNumber(parser)) + ", column " +
           std::to_string(XML_GetCurrentColumnNumber(parser));
}

std::string system_description(int error_number) {
    return std::generic_category().message(error_number);
}

}  // namespace

// Receives expat's events and appends to the tree: elements in document order, each text to
// the end of the one text buffer.
class ElementTreeBuilder {
public:
    ElementTreeBuilder() : parser_(XML_ParserCreateNS(nullptr, '}'), XML_ParserFree) {
        if (!parser_) {
            throw std::bad_alloc();
        }
        XML_Parser parser = parser_.get();
        XML_SetUserData(parser, this);
        XML_SetParamEntityParsing(parser, XML_PARAM_ENTITY_PARSING_NEVER);
        XML_SetElementHandler(parser, on_start, on_end);
        XML_SetCharacterDataHandler(parser, on_text);
        XML_SetSkippedEntityHandler(parser, on_skipped_entity);
        XML_SetExternalEntityRefHandler(parser, refuse_external_entity);
        XML_SetUnknownEncodingHandler(parser, on_unknown_encoding, nullptr);
        XML_SetXmlDeclHandler(parser, on_xml_declaration);
        XML_SetEntityDeclHandler(parser, on_entity_declaration);
        XML_SetNotStandaloneHandler(parser, on_not_standalone);
    }

    // Room for a document of about `size_hint` bytes. Only what is written to takes memory,
    // and growing in place spares copying a large tree.
    void reserve(std::size_t size_hint) {
        try {
            tree_.texts_.reserve(size_hint);
            tree_.attribute_values_.reserve(size_hint);
            tree_.elements_.reserve(size_hint / 32);
            tree_.attributes_.reserve(size_hint / 32);
        } catch (const std::bad_alloc&) {
            // Then the buffers grow as the parse goes.
        }
    }

    // Feeds what `read` delivers (bytes into a buffer, 0 at the end, -1 with errno set on
    // failure) to the parser in chunks.
    template <class Read>
    std::optional<ElementTree> parse(Read read, std::string& error) {
        XML_Parser parser = parser_.get();
        for (;;) {
            void* buffer = XML_GetBuffer(parser, chunk_size);
            if (buffer == nullptr) {
                error = XML_ErrorString(XML_GetErrorCode(parser));
                return std::nullopt;
            }
            const long length = read(static_cast<char*>(buffer), std::size_t(chunk_size));
            if (length < 0) {
                error = system_description(errno);
                return std::nullopt;
            }
            if (length > 0 && !started_) {
                started_ = true;
                starts_with_utf8_mark_ = length >= 3 && std::memcmp(buffer, "\xEF\xBB\xBF", 3) == 0;
            }
            const bool final = length == 0;
            if (XML_ParseBuffer(parser, static_cast<int>(length), final) != XML_STATUS_OK) {
                error = own_error_.empty() ? describe_position(parser, XML_GetErrorCode(parser))
                                           : own_error_;
                return std::nullopt;
            }
            if (final) {
                return std::move(tree_);
            }
        }
    }

private:
    static ElementTreeBuilder& self(void* user_data) {
        return *static_cast<ElementTreeBuilder*>(user_data);
    }

    // Ends the parse with a description of our own; expat then reports "aborted".
    void fail(std::string description) {
        own_error_ = std::move(description);
        XML_StopParser(parser_.get(), XML_FALSE);
    }

    // A handler's work, with an allocation failure ending the parse instead of unwinding
    // through the C library. expat may still report the rest of the token it stopped in,
    // which then must not touch a tree left half-updated.
    template <class Work>
    void guarded(Work work) {
        if (!own_error_.empty()) {
            return;
        }
        try {
            work();
        } catch (const std::bad_alloc&) {
            fail(XML_ErrorString(XML_ERROR_NO_MEMORY));
        }
    }

    // expat writes "uri}local" for a name in a namespace; a local name never holds a brace.
    // A document uses a few names over and over: a small cache, indexed by a cheap mix of
    // the name's length and last bytes, spares hashing the whole name.
    std::uint32_t intern(const XML_Char* expat_name) {
        const std::string_view name(expat_name);
        const std::size_t length = name.size();
        RecentName& recent =
            recent_names_[(length * 31 + static_cast<unsigned char>(name[length - 1]) * 7 +
                           static_cast<unsigned char>(name[length / 2])) %
                          recent_names_.size()];
        if (recent.name != nullptr && *recent.name == name) {
            return recent.id;
        }
        auto found = name_ids_.find(name);
        if (found == name_ids_.end()) {
            const auto id = static_cast<std::uint32_t>(tree_.names_.size());
            found = name_ids_.emplace(std::string(name), id).first;
            tree_.names_.push_back(name.find('}') == std::string_view::npos
                                       ? std::string(name)
                                       : "{" + std::string(name));
        }
        recent = {&found->first, found->second};
        return found->second;
    }

    static void XMLCALL on_start(void* user_data, const XML_Char* name,
                                 const XML_Char** attributes) {
        ElementTreeBuilder& builder = self(user_data);
        builder.guarded([&] { builder.start_element(name, attributes); });
    }

    void start_element(const XML_Char* name, const XML_Char** attributes) {
        if (check_attribute_references_ && *attributes != nullptr && !references_are_declared()) {
            fail(describe_position(parser_.get(), XML_ERROR_UNDEFINED_ENTITY));
            return;
        }
        ElementTree& tree = tree_;
        const auto first_attribute = static_cast<std::uint32_t>(tree.attributes_.size());
        // expat lists the attributes of the tag in order, then the defaults of the DTD.
        for (const XML_Char** attribute = attributes; *attribute != nullptr; attribute += 2) {
            tree.attributes_.push_back({intern(attribute[0]), tree.attribute_values_.size()});
            tree.attribute_values_.append(attribute[1]);
        }
        // Indices are 32 bits wide: four billion elements or attributes take a file of many
        // gigabytes.
        if (tree.elements_.size() >= ElementTree::no_parent ||
            tree.attributes_.size() >= UINT32_MAX) {
            fail("document too large");
            return;
        }
        const std::uint32_t parent = open_.empty() ? ElementTree::no_parent : open_.back();
        open_.push_back(static_cast<std::uint32_t>(tree.elements_.size()));
        tree.elements_.push_back({intern(name), 0, first_attribute, parent, tree.texts_.size(), 0});
    }

    static void XMLCALL on_end(void* user_data, const XML_Char*) {
        ElementTreeBuilder& builder = self(user_data);
        builder.guarded([&] { builder.end_element(); });
    }

    void end_element() {
        ElementTree::Element& element = tree_.elements_[open_.back()];
        open_.pop_back();
        element.subtree_end = static_cast<std::uint32_t>(tree_.elements_.size());
        element.trailing_start = tree_.texts_.size();
    }

    static void XMLCALL on_text(void* user_data, const XML_Char* text, int length) {
        ElementTreeBuilder& builder = self(user_data);
        builder.guarded([&] { builder.tree_.texts_.append(text, std::size_t(length)); });
    }

    // A reference to an entity that the internal subset does not declare: expat lets it
    // pass when the document has an external DTD that might declare it, which we never read.
    static void XMLCALL on_skipped_entity(void* user_data, const XML_Char*, int) {
        ElementTreeBuilder& builder = self(user_data);
        builder.guarded([&] {
            builder.fail(describe_position(builder.parser_.get(), XML_ERROR_UNDEFINED_ENTITY));
        });
    }

    // In a document whose DTD we do not read whole, expat drops a reference to an undeclared
    // entity from an attribute value without a word, as the unread part might declare it.
    // We refuse those as we refuse them in text: from then on each start tag's own markup is
    // searched for references, and those to declared entities are followed into their values.
    static int XMLCALL on_not_standalone(void* user_data) {
        ElementTreeBuilder& builder = self(user_data);
        builder.check_attribute_references_ = true;
        XML_SetDefaultHandlerExpand(builder.parser_.get(), on_markup);
        return XML_STATUS_OK;
    }

    static void XMLCALL on_entity_declaration(void* user_data, const XML_Char* name,
                                              int is_parameter_entity, const XML_Char* value,
                                              int value_length, const XML_Char*, const XML_Char*,
                                              const XML_Char*, const XML_Char*) {
        ElementTreeBuilder& builder = self(user_data);
        if (!is_parameter_entity) {
            builder.guarded([&] {
                builder.entity_values_.emplace(
                    name, value == nullptr ? std::string()
                                           : std::string(value, std::size_t(value_length)));
            });
        }
    }

    // Collects the markup of the current start tag, which expat may hand over in pieces.
    static void XMLCALL on_markup(void* user_data, const XML_Char* markup, int length) {
        ElementTreeBuilder& builder = self(user_data);
        if (builder.collecting_tag_) {
            builder.guarded([&] { builder.tag_markup_.append(markup, std::size_t(length)); });
        }
    }

    bool references_are_declared() {
        tag_markup_.clear();
        collecting_tag_ = true;
        XML_DefaultCurrent(parser_.get());
        collecting_tag_ = false;
        std::vector<std::string_view> pending = {tag_markup_};
        std::unordered_set<std::string_view> followed;
        while (!pending.empty()) {
            const std::string_view text = pending.back();
            pending.pop_back();
            for (std::size_t amp = text.find('&'); amp != std::string_view::npos;
                 amp = text.find('&', amp + 1)) {
                const std::size_t end = text.find(';', amp);
                if (end == std::string_view::npos) {
                    break;
                }
                const std::string_view name = text.substr(amp + 1, end - amp - 1);
                if (name.empty() || name[0] == '#' || name == "lt" || name == "gt" ||
                    name == "amp" || name == "apos" || name == "quot") {
                    continue;
                }
                const auto entity = entity_values_.find(name);
                if (entity == entity_values_.end()) {
                    return false;
                }
                if (followed.insert(name).second) {
                    pending.push_back(entity->second);
                }
            }
        }
        return true;
    }

    static int XMLCALL refuse_external_entity(XML_Parser, const XML_Char*, const XML_Char*,
                                              const XML_Char*, const XML_Char*) {
        return XML_STATUS_ERROR;
    }

    // expat lets an encoding declaration overrule a UTF-8 byte-order mark; XML does not.
    static void XMLCALL on_xml_declaration(void* user_data, const XML_Char*,
                                           const XML_Char* encoding, int) {
        ElementTreeBuilder& builder = self(user_data);
        if (builder.starts_with_utf8_mark_ && encoding != nullptr &&
            qstricmp(encoding, "UTF-8") != 0) {
            builder.guarded([&] {
                builder.fail(
                    describe_position(builder.parser_.get(), XML_ERROR_INCORRECT_ENCODING));
            });
        }
    }

    static int XMLCALL on_unknown_encoding(void*, const XML_Char* name, XML_Encoding* info) {
        return describe_legacy_encoding(name, *info) ? XML_STATUS_OK : XML_STATUS_ERROR;
    }

    std::unique_ptr<std::remove_pointer_t<XML_Parser>, decltype(&XML_ParserFree)> parser_;
    ElementTree tree_;
    std::vector<std::uint32_t> open_;
    struct NameHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view name) const {
            return std::hash<std::string_view>{}(name);
        }
    };
    std::unordered_map<std::string, std::uint32_t, NameHash, std::equal_to<>> name_ids_;
    struct RecentName {
        const std::string* name = nullptr;  // a key of name_ids_, which never moves
        std::uint32_t id = 0;
    };
    std::array<RecentName, 64> recent_names_{};
    std::unordered_map<std::string, std::string, NameHash, std::equal_to<>> entity_values_;
    bool check_attribute_references_ = false;
    bool collecting_tag_ = false;
    std::string tag_markup_;
    std::string own_error_;
    bool started_ = false;
    bool starts_with_utf8_mark_ = false;
};

namespace {

template <class Read>
std::optional<ElementTree> parse_from(Read read, std::size_t size_hint, std::string& error) {
    try {
        ElementTreeBuilder builder;
        builder.reserve(size_hint);
        return builder.parse(read, error);
    } catch (const std::bad_alloc&) {
        error = XML_ErrorString(XML_ERROR_NO_MEMORY);
        return std::nullopt;
    }
}

}  // namespace

std::optional<ElementTree> parse_element_tree_file(const std::string& path, std::string& error) {
    std::error_code size_error;
    const auto file_size = std::filesystem::file_size(path, size_error);
    const std::size_t size_hint = size_error ? 0 : static_cast<std::size_t>(file_size);
    const std::unique_ptr<std::FILE, decltype(&std::fclose)> file(std::fopen(path.c_str(), "rb"),
                                                                  std::fclose);
    if (!file) {
        error = system_description(errno);
        return std::nullopt;
    }
    return parse_from(
        [&](char* buffer, std::size_t capacity) -> long {
            const std::size_t length = std::fread(buffer, 1, capacity, file.get());
            if (length == 0 && std::ferror(file.get())) {
                return -1;
            }
            return static_cast<long>(length);
        },
        size_hint, error);
}

std::optional<ElementTree> parse_element_tree(std::string_view document, std::string& error) {
    return parse_from(
        [&](char* buffer, std::size_t capacity) -> long {
            const std::size_t length = std::min(capacity, document.size());
            if (length > 0) {
                std::memcpy(buffer, document.data(), length);
                document.remove_prefix(length);
            }
            return static_cast<long>(length);
        },
        document.size(), error);
}
