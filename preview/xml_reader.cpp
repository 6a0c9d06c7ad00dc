#include <QByteArray>
#include <expat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <system_error>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "preview/xml_reader.h"
#include "platform/files.h"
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

// Passes expat's events on to the content, with the checks expat leaves to its user.
class XmlReader {
public:
    explicit XmlReader(XmlContent& content)
        : parser_(XML_ParserCreateNS(nullptr, '}'), XML_ParserFree), content_(content) {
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

    // Feeds what `read` delivers (bytes into a buffer, 0 at the end, -1 with errno set on
    // failure) to the parser in chunks.
    template <class Read>
    Result<> parse(Read read) {
        XML_Parser parser = parser_.get();
        for (;;) {
            if (content_.finished()) {
                return {};
            }
            void* buffer = XML_GetBuffer(parser, chunk_size);
            if (buffer == nullptr) {
                return Failure{XML_ErrorString(XML_GetErrorCode(parser))};
            }
            const long length = read(static_cast<char*>(buffer), std::size_t(chunk_size));
            if (length < 0) {
                return Failure{system_description(errno)};
            }
            if (length > 0 && !started_) {
                started_ = true;
                starts_with_utf8_mark_ = length >= 3 && std::memcmp(buffer, "\xEF\xBB\xBF", 3) == 0;
            }
            const bool final = length == 0;
            if (XML_ParseBuffer(parser, static_cast<int>(length), final) != XML_STATUS_OK) {
                return Failure{own_error_.empty()
                                   ? describe_position(parser, XML_GetErrorCode(parser))
                                   : own_error_};
            }
            if (final) {
                return {};
            }
        }
    }

private:
    static XmlReader& self(void* user_data) { return *static_cast<XmlReader*>(user_data); }

    // Ends the parse with a description of our own; expat then reports "aborted".
    void fail(std::string description) {
        own_error_ = std::move(description);
        XML_StopParser(parser_.get(), XML_FALSE);
    }

    // A handler's work, with an allocation failure ending the parse instead of unwinding
    // through the C library. expat may still report the rest of the token it stopped in,
    // which then must not reach the content.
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

    static void XMLCALL on_start(void* user_data, const XML_Char* name,
                                 const XML_Char** attributes) {
        XmlReader& reader = self(user_data);
        reader.guarded([&] {
            if (reader.check_attribute_references_ && *attributes != nullptr &&
                !reader.references_are_declared()) {
                reader.fail(describe_position(reader.parser_.get(), XML_ERROR_UNDEFINED_ENTITY));
                return;
            }
            reader.content_.start_element(name, attributes);
        });
    }

    static void XMLCALL on_end(void* user_data, const XML_Char* name) {
        XmlReader& reader = self(user_data);
        reader.guarded([&] { reader.content_.end_element(name); });
    }

    static void XMLCALL on_text(void* user_data, const XML_Char* text, int length) {
        XmlReader& reader = self(user_data);
        reader.guarded([&] { reader.content_.text(std::string_view(text, std::size_t(length))); });
    }

    // A reference to an entity that the internal subset does not declare: expat lets it
    // pass when the document has an external DTD that might declare it, which we never read.
    static void XMLCALL on_skipped_entity(void* user_data, const XML_Char*, int) {
        XmlReader& reader = self(user_data);
        reader.guarded([&] {
            reader.fail(describe_position(reader.parser_.get(), XML_ERROR_UNDEFINED_ENTITY));
        });
    }

    // In a document whose DTD we do not read whole, expat drops a reference to an undeclared
    // entity from an attribute value without a word, as the unread part might declare it.
    // We refuse those as we refuse them in text: from then on each start tag's own markup is
    // searched for references, and those to declared entities are followed into their values.
    static int XMLCALL on_not_standalone(void* user_data) {
        XmlReader& reader = self(user_data);
        reader.check_attribute_references_ = true;
        XML_SetDefaultHandlerExpand(reader.parser_.get(), on_markup);
        return XML_STATUS_OK;
    }

    static void XMLCALL on_entity_declaration(void* user_data, const XML_Char* name,
                                              int is_parameter_entity, const XML_Char* value,
                                              int value_length, const XML_Char*, const XML_Char*,
                                              const XML_Char*, const XML_Char*) {
        XmlReader& reader = self(user_data);
        if (!is_parameter_entity) {
            reader.guarded([&] {
                reader.entity_values_.emplace(
                    name, value == nullptr ? std::string()
                                           : std::string(value, std::size_t(value_length)));
            });
        }
    }

    // Collects the markup of the current start tag, which expat may hand over in pieces.
    static void XMLCALL on_markup(void* user_data, const XML_Char* markup, int length) {
        XmlReader& reader = self(user_data);
        if (reader.collecting_tag_) {
            reader.guarded([&] { reader.tag_markup_.append(markup, std::size_t(length)); });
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
        XmlReader& reader = self(user_data);
        if (reader.starts_with_utf8_mark_ && encoding != nullptr &&
            qstricmp(encoding, "UTF-8") != 0) {
            reader.guarded([&] {
                reader.fail(describe_position(reader.parser_.get(), XML_ERROR_INCORRECT_ENCODING));
            });
        }
    }

    static int XMLCALL on_unknown_encoding(void*, const XML_Char* name, XML_Encoding* info) {
        return describe_legacy_encoding(name, *info) ? XML_STATUS_OK : XML_STATUS_ERROR;
    }

    std::unique_ptr<std::remove_pointer_t<XML_Parser>, decltype(&XML_ParserFree)> parser_;
    XmlContent& content_;
    struct NameHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view name) const {
            return std::hash<std::string_view>{}(name);
        }
    };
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
Result<> read_from(Read read, XmlContent& content) {
    try {
        XmlReader reader(content);
        return reader.parse(read);
    } catch (const std::bad_alloc&) {
        return Failure{XML_ErrorString(XML_ERROR_NO_MEMORY)};
    }
}

}  // namespace

std::string braced_name(std::string_view expat_name) {
    // A local name never holds a brace.
    return expat_name.find('}') == std::string_view::npos ? std::string(expat_name)
                                                          : "{" + std::string(expat_name);
}

Result<> read_xml_file(const std::string& path, XmlContent& content) {
    const std::unique_ptr<std::FILE, decltype(&std::fclose)> file(
        platform::open_stream_for_reading(path), std::fclose);
    if (!file) {
        return Failure{system_description(errno)};
    }
    return read_from(
        [&](char* buffer, std::size_t capacity) -> long {
            const std::size_t length = std::fread(buffer, 1, capacity, file.get());
            if (length == 0 && std::ferror(file.get())) {
                return -1;
            }
            return static_cast<long>(length);
        },
        content);
}

Result<> read_xml(std::string_view document, XmlContent& content) {
    return read_from(
        [&](char* buffer, std::size_t capacity) -> long {
            const std::size_t length = std::min(capacity, document.size());
            if (length > 0) {
                std::memcpy(buffer, document.data(), length);
                document.remove_prefix(length);
            }
            return static_cast<long>(length);
        },
        content);
}
