#include "preview/xslt_route_libraries.h"

#include <libexslt/exslt.h>
#include <libxml/parser.h>
#include <libxml/parserInternals.h>
#include <libxml/xmlerror.h>
#include <libxml/xpathInternals.h>
#include <libxslt/documents.h>
#include <libxslt/functions.h>
#include <libxslt/security.h>
#include <libxslt/xslt.h>
#include <libxslt/xsltutils.h>

#include <cctype>
#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <mutex>
#include <string>

#include "base/paths.h"
#include "preview/package_loads.h"
#include "preview/result_references.h"
#include "preview/stylesheet_dialect.h"
#include "preview/xslt_route_encodings.h"
#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace {

void ignore_message(void*, const char*, ...) {}
void ignore_error(void*, xmlErrorPtr) {}

thread_local FirstXsltError* first_error = nullptr;

void keep_message(void*, const char* format, ...) {
    if (first_error == nullptr) {
        return;
    }
    va_list arguments;
    va_start(arguments, format);
    va_list counted;
    va_copy(counted, arguments);
    const int length = std::vsnprintf(nullptr, 0, format, counted);
    va_end(counted);
    if (length > 0) {
        std::string text(static_cast<std::size_t>(length), '\0');
        std::vsnprintf(text.data(), text.size() + 1, format, arguments);
        first_error->take_message(text);
    }
    va_end(arguments);
}

void keep_error(void*, xmlErrorPtr error) {
    if (first_error != nullptr && error != nullptr && error->message != nullptr) {
        first_error->take_structured(error->message);
    }
}

std::string_view trimmed(std::string_view text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos) {
        return {};
    }
    return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

// libxslt's line before each of its errors: its kind, and where it stands if known
// ("compilation error: file … line 3 element x", "runtime error: element x", "error").
bool says_only_where(std::string_view line) {
    for (const std::string_view kind : {"error", "runtime error", "compilation error"}) {
        if (line.starts_with(kind)) {
            const std::string_view rest = line.substr(kind.size());
            if (rest.empty() || rest.starts_with(": file ") || rest.starts_with(": element ")) {
                return true;
            }
        }
    }
    return false;
}

// A reference as a browser reads it: libxml2 takes only strict URIs, so "共通.xsl" or
// "a b.xml" would otherwise fail to resolve where a browser loads them. A Windows drive path
// names a file on its author's machine, which the package holds beside the reference's file.
std::string browser_reference(const xmlChar* reference) {
    std::string_view text(reinterpret_cast<const char*>(reference));
    if (is_drive_path(text)) {
        text = last_component(text, PathRules::Windows);
    }
    std::string escaped;
    append_url_bytes(escaped, text);
    return escaped;
}

// The href of each xsl:import and xsl:include, which libxslt resolves before any load.
void read_imports_as_a_browser(xmlDocPtr stylesheet) {
    const xmlNode* root = xmlDocGetRootElement(stylesheet);
    for (xmlNode* node = root != nullptr ? root->children : nullptr; node != nullptr;
         node = node->next) {
        if (node->type != XML_ELEMENT_NODE || node->ns == nullptr ||
            !xmlStrEqual(node->ns->href, XSLT_NAMESPACE) ||
            !(xmlStrEqual(node->name, BAD_CAST "import") ||
              xmlStrEqual(node->name, BAD_CAST "include"))) {
            continue;
        }
        xmlChar* href = xmlGetNsProp(node, BAD_CAST "href", nullptr);
        if (href != nullptr) {
            const std::string escaped = browser_reference(href);
            xmlFree(href);
            xmlSetNsProp(node, nullptr, BAD_CAST "href", BAD_CAST escaped.c_str());
        }
    }
}

// document() with each reference it is given read as a browser reads it; a node-set is taken
// node by node, each node's value against its own base, as libxslt takes it.
void document_as_a_browser(xmlXPathParserContextPtr ctxt, int nargs) {
    if (nargs < 1 || nargs > 2 || ctxt->valueNr < nargs ||
        (nargs == 2 && ctxt->value->type != XPATH_NODESET)) {
        xsltDocumentFunction(ctxt, nargs);  // which reports the wrong call
        return;
    }
    xmlXPathObjectPtr base_nodes = nargs == 2 ? valuePop(ctxt) : nullptr;
    if (ctxt->value->type != XPATH_NODESET) {
        xmlXPathStringFunction(ctxt, 1);
        xmlXPathObjectPtr reference = valuePop(ctxt);
        if (reference == nullptr || reference->type != XPATH_STRING) {
            xmlXPathFreeObject(reference);
            xmlXPathFreeObject(base_nodes);
            return;
        }
        valuePush(ctxt,
                  xmlXPathNewString(BAD_CAST browser_reference(reference->stringval).c_str()));
        xmlXPathFreeObject(reference);
        if (base_nodes != nullptr) {
            valuePush(ctxt, base_nodes);
        }
        xsltDocumentFunction(ctxt, nargs);
        return;
    }
    xmlXPathObjectPtr nodes = valuePop(ctxt);
    xmlXPathObjectPtr documents = xmlXPathNewNodeSet(nullptr);
    for (int i = 0;
         nodes->nodesetval != nullptr && i < nodes->nodesetval->nodeNr && documents != nullptr;
         ++i) {
        xmlNodePtr node = nodes->nodesetval->nodeTab[i];
        xmlChar* value = xmlXPathCastNodeToString(node);
        valuePush(ctxt,
                  xmlXPathNewString(
                      BAD_CAST browser_reference(value != nullptr ? value : BAD_CAST "").c_str()));
        xmlFree(value);
        valuePush(ctxt, base_nodes != nullptr ? xmlXPathObjectCopy(base_nodes)
                                              : xmlXPathNewNodeSet(node));
        xsltDocumentFunction(ctxt, 2);
        xmlXPathObjectPtr loaded = valuePop(ctxt);
        if (loaded != nullptr && loaded->type == XPATH_NODESET) {
            documents->nodesetval = xmlXPathNodeSetMerge(documents->nodesetval, loaded->nodesetval);
        }
        xmlXPathFreeObject(loaded);
    }
    xmlXPathFreeObject(nodes);
    xmlXPathFreeObject(base_nodes);
    valuePush(ctxt, documents);
}

// Stylesheets, their imports and includes, and document() all come through here.
xmlDocPtr load_for_xslt(const xmlChar* uri, xmlDictPtr dict, int options, void*,
                        xsltLoadType type) {
    xmlDocPtr doc = read_package_document(reinterpret_cast<const char*>(uri), options, dict);
    if (doc != nullptr && type != XSLT_LOAD_DOCUMENT) {
        read_imports_as_a_browser(doc);
        adapt_stylesheet_dialect(doc);
    }
    return doc;
}

void silence_parser_context(xmlParserCtxtPtr ctxt) {
    ctxt->sax->error = ignore_message;
    ctxt->sax->warning = ignore_message;
    ctxt->sax->serror = ignore_error;
    ctxt->vctxt.error = ignore_message;
    ctxt->vctxt.warning = ignore_message;
}

// libxml2 checks each attribute of a start tag against all the ones before it, so a tag of
// 100,000 attributes keeps it busy for minutes before anything else happens; expat, which the
// text tree uses, is not slowed down. A document with such a tag fails the route as it is read.
constexpr std::size_t most_attributes = 10'000;

// Counts the attributes of each start tag in the bytes as they are read (quotes followed, so a
// ">" inside a value does not end the tag), and fails the read at the first tag with too many.
// '<', '>', '=' and the quotes are single bytes in every encoding a document may use here.
class AttributeCounter {
public:
    AttributeCounter(void* context, xmlInputReadCallback read_callback,
                     xmlInputCloseCallback close_callback)
        : context_(context), read_(read_callback), close_(close_callback) {}

    static int read(void* self, char* buffer, int size) {
        auto* counter = static_cast<AttributeCounter*>(self);
        const int got = counter->read_(counter->context_, buffer, size);
        return got > 0 && !counter->scan(buffer, static_cast<std::size_t>(got)) ? -1 : got;
    }
    static int close(void* self) {
        auto* counter = static_cast<AttributeCounter*>(self);
        const int result = counter->close_ != nullptr ? counter->close_(counter->context_) : 0;
        delete counter;
        return result;
    }

private:
    bool scan(const char* bytes, std::size_t size) {
        for (std::size_t i = 0; i < size; ++i) {
            const auto c = static_cast<unsigned char>(bytes[i]);
            switch (state_) {
            case State::Text: state_ = c == '<' ? State::Opened : State::Text; break;
            case State::Opened:
                // A start tag's name begins with a letter, "_", ":" or a character beyond ASCII.
                state_ = std::isalpha(c) != 0 || c == '_' || c == ':' || c >= 0x80 ? State::Tag
                                                                                   : State::Text;
                attributes_ = 0;
                break;
            case State::Tag:
                if (c == '"' || c == '\'') {
                    quote_ = static_cast<char>(c);
                    state_ = State::Quoted;
                } else if (c == '=' && ++attributes_ > most_attributes) {
                    note_route_failure("a start tag holds more than " +
                                       std::to_string(most_attributes) + " attributes");
                    return false;
                } else if (c == '>') {
                    state_ = State::Text;
                }
                break;
            case State::Quoted:
                state_ = static_cast<char>(c) == quote_ ? State::Tag : State::Quoted;
                break;
            }
        }
        return true;
    }

    enum class State { Text, Opened, Tag, Quoted };
    void* context_;
    xmlInputReadCallback read_;
    xmlInputCloseCallback close_;
    State state_ = State::Text;
    char quote_ = 0;
    std::size_t attributes_ = 0;
};

void count_attributes_while_reading(xmlParserInputPtr input) {
    if (input->buf == nullptr || input->buf->readcallback == nullptr) {
        return;
    }
    input->buf->context = new AttributeCounter(input->buf->context, input->buf->readcallback,
                                               input->buf->closecallback);
    input->buf->readcallback = AttributeCounter::read;
    input->buf->closecallback = AttributeCounter::close;
}

xsltSecurityPrefsPtr security_prefs = nullptr;

void set_up_once() {
#ifdef __GLIBC__
    // A transformation frees millions of small nodes at once. glibc's fast bins keep them
    // unmerged until the next large allocation, which then merges them all in one go and
    // costs more than serializing the page; without fast bins they merge as they are freed.
    mallopt(M_MXFAST, 0);
#endif
    xmlInitParser();
    register_code_page_encodings();
    xsltInit();
    exsltRegisterAll();
    register_dialect_functions();
    xsltSetGenericErrorFunc(nullptr, keep_message);
    xsltSetGenericDebugFunc(nullptr, ignore_message);
    xmlSetExternalEntityLoader(load_inside_package);
    xsltSetLoaderFunc(load_for_xslt);

    // Reading is left to the loader, which refuses whatever lies outside the package or on the
    // network, so that document() of such a URI yields an empty node-set; refusing it here as
    // well would end the whole transformation with an error instead.
    security_prefs = xsltNewSecurityPrefs();
    for (const xsltSecurityOption refused :
         {XSLT_SECPREF_WRITE_FILE, XSLT_SECPREF_CREATE_DIRECTORY, XSLT_SECPREF_WRITE_NETWORK}) {
        xsltSetSecurityPrefs(security_prefs, refused, xsltSecurityForbid);
    }
}

}  // namespace

void prepare_xslt_libraries() {
    static std::once_flag once;
    std::call_once(once, set_up_once);
    xmlSetGenericErrorFunc(nullptr, keep_message);
    xmlSetStructuredErrorFunc(nullptr, keep_error);
}

bool read_references_as_a_browser(xsltTransformContextPtr ctxt) {
    // libxslt registered its own document() on the context; an entry must go before another.
    xmlXPathRegisterFunc(ctxt->xpathCtxt, BAD_CAST "document", nullptr);
    return xmlXPathRegisterFunc(ctxt->xpathCtxt, BAD_CAST "document", document_as_a_browser) == 0;
}

bool restrict_transformation(xsltTransformContextPtr ctxt) {
    xsltSetTransformErrorFunc(ctxt, nullptr, keep_message);
    return xsltSetCtxtSecurityPrefs(security_prefs, ctxt) == 0;
}

xmlDocPtr read_package_document(const char* uri, int options, xmlDictPtr dict) {
    xmlParserCtxtPtr ctxt = xmlNewParserCtxt();
    if (ctxt == nullptr) {
        return nullptr;
    }
    silence_parser_context(ctxt);
    // Strings shared with the stylesheet must come from its dictionary.
    if (dict != nullptr) {
        xmlDictFree(ctxt->dict);
        ctxt->dict = dict;
        xmlDictReference(dict);
    }
    // The external DTD subset is read (from inside the package), as libxslt reads it, but
    // never validated against; XInclude stays off.
    xmlCtxtUseOptions(ctxt, (options | XML_PARSE_NONET | XML_PARSE_DTDLOAD) &
                                ~(XML_PARSE_DTDVALID | XML_PARSE_XINCLUDE));

    xmlParserInputPtr input = xmlLoadExternalEntity(uri, nullptr, ctxt);
    xmlDocPtr doc = nullptr;
    if (input != nullptr) {
        count_attributes_while_reading(input);
    }
    if (input != nullptr && inputPush(ctxt, input) >= 0) {
        xmlParseDocument(ctxt);
        doc = ctxt->myDoc;
        ctxt->myDoc = nullptr;
        if (doc != nullptr && !ctxt->wellFormed) {
            xmlFreeDoc(doc);
            doc = nullptr;
        }
    }
    xmlFreeParserCtxt(ctxt);
    return doc;
}

FirstXsltError::FirstXsltError() : outer_(first_error) {
    first_error = this;
}

FirstXsltError::~FirstXsltError() {
    first_error = outer_;
}

std::string FirstXsltError::text() const {
    if (!first_.empty()) {
        return first_;
    }
    const std::string_view unfinished = trimmed(pending_);
    return std::string(!unfinished.empty() && !says_only_where(unfinished) ? unfinished
                                                                           : structured_);
}

void FirstXsltError::take_message(std::string_view text) {
    if (!first_.empty()) {
        return;
    }
    pending_.append(text);
    std::size_t line_end = 0;
    while ((line_end = pending_.find('\n')) != std::string::npos) {
        const std::string_view line = trimmed(std::string_view(pending_).substr(0, line_end));
        if (!line.empty() && !says_only_where(line)) {
            first_ = line;
            pending_.clear();
            return;
        }
        pending_.erase(0, line_end + 1);
    }
}

void FirstXsltError::take_structured(std::string_view text) {
    if (structured_.empty()) {
        structured_ = trimmed(text);
    }
}

void note_route_failure(std::string_view text) {
    if (first_error != nullptr) {
        first_error->take_message(std::string(text) + "\n");
    }
}
