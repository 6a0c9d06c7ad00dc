#include "preview/xslt_route.h"

#include <libxml/encoding.h>
#include <libxml/parser.h>
#include <libxml/xmlsave.h>
#include <libxml/xmlIO.h>
#include <libxslt/imports.h>
#include <libxslt/transform.h>
#include <libxslt/xslt.h>
#include <libxslt/xsltutils.h>

#include <algorithm>
#include <new>
#include <vector>

#include "base/handle.h"
#include "base/utf8.h"
#include "preview/package_loads.h"
#include "preview/page_confinement.h"
#include "preview/page_policy.h"
#include "preview/result_references.h"
#include "preview/stylesheet_scripts.h"
#include "preview/xslt_route_libraries.h"
#include "preview/xslt_route_output.h"

namespace {

using Doc = Handle<xmlFreeDoc>;
using Stylesheet = Handle<xsltFreeStylesheet>;
using TransformContext = Handle<xsltFreeTransformContext>;
// Converters backed by iconv are allocated per lookup and must be closed.
using EncodingHandler = Handle<xmlCharEncCloseFunc>;

// The document as libxslt's own tools read it: entities substituted, attribute defaults of
// the internal subset added, CDATA as text.
constexpr int document_options = XML_PARSE_NOENT | XML_PARSE_DTDATTR | XML_PARSE_NOCDATA;

// What libxml2's serializer writes, kept in pieces: the documents are still alive meanwhile,
// and one growing string would at times ask for twice the page's size beside them.
struct SerializedPieces {
    static constexpr std::size_t piece_size = 1024 * 1024;
    std::vector<std::string> pieces;
    std::size_t size = 0;
};

int append_output(void* context, const char* bytes, int length) {
    SerializedPieces& output = *static_cast<SerializedPieces*>(context);
    const auto count = static_cast<std::size_t>(length);
    try {
        if (output.pieces.empty() ||
            output.pieces.back().size() + count > SerializedPieces::piece_size) {
            output.pieces.emplace_back().reserve(std::max(count, SerializedPieces::piece_size));
        }
        output.pieces.back().append(bytes, count);
        output.size += count;
        return length;
    } catch (const std::bad_alloc&) {
        return -1;
    }
}

// Whether libxslt would write the result by the XML method (the default for a document
// element in the XHTML namespace) with such a document element.
bool xml_method_for_xhtml(xmlDocPtr result, xsltStylesheetPtr style) {
    const xmlChar* method = nullptr;
    XSLT_GET_IMPORT_PTR(method, style, method)
    if (result->type != XML_DOCUMENT_NODE ||
        (method != nullptr && !xmlStrEqual(method, BAD_CAST "xml"))) {
        return false;
    }
    const xmlNode* root = xmlDocGetRootElement(result);
    return root != nullptr && root->ns != nullptr &&
           xmlStrEqual(root->ns->href, BAD_CAST "http://www.w3.org/1999/xhtml");
}

// The browser reads every page as HTML, where the XML method's <a name="top"/> or
// <textarea/> is a start tag that the rest of the page falls into. libxml2's XHTML rules
// close such an element with an end tag (<a name="top"></a>) and keep the void ones empty
// (<br />), whatever document type the stylesheet names (its document-level rules would
// apply them only for XHTML 1.0's). No XML declaration: to HTML it is a comment.
std::optional<SerializedPieces> serialize_by_xhtml_rules(xmlDocPtr result,
                                                         xsltStylesheetPtr style) {
    int indent = 0;
    XSLT_GET_IMPORT_INT(indent, style, indent)
    SerializedPieces output;
    xmlSaveCtxtPtr save = xmlSaveToIO(append_output, nullptr, &output, "UTF-8",
                                      XML_SAVE_XHTML | (indent == 1 ? XML_SAVE_FORMAT : 0));
    if (save == nullptr) {
        return std::nullopt;
    }
    bool saved = true;
    for (xmlNodePtr node = result->children; node != nullptr && saved; node = node->next) {
        saved = xmlSaveTree(save, node) >= 0 && xmlSaveFlush(save) >= 0 &&
                append_output(&output, "\n", 1) == 1;
    }
    if (xmlSaveClose(save) < 0 || !saved) {
        return std::nullopt;
    }
    return output;
}

// The serializer of xsl:output (method, indentation, document type, declarations) writing
// into a buffer without an encoder, that is in UTF-8, the page's own encoding. The encoding
// the stylesheet names still goes into the declarations it writes, which the page then sets
// to UTF-8; it must be one libxml2 knows, as it would have to write it.
std::optional<SerializedPieces> serialize_as_utf8(xmlDocPtr result, xsltStylesheetPtr style) {
    const xmlChar* encoding = nullptr;
    // The first one along the import cascade, as the serializer takes it.
    XSLT_GET_IMPORT_PTR(encoding, style, encoding)
    if (encoding != nullptr &&
        !EncodingHandler(xmlFindCharEncodingHandler(reinterpret_cast<const char*>(encoding)))) {
        note_route_failure("xsl:output names an encoding that is not known: " +
                           std::string(reinterpret_cast<const char*>(encoding)));
        return std::nullopt;
    }
    if (xml_method_for_xhtml(result, style)) {
        return serialize_by_xhtml_rules(result, style);
    }
    SerializedPieces output;
    xmlOutputBufferPtr buffer = xmlOutputBufferCreateIO(append_output, nullptr, &output, nullptr);
    if (buffer == nullptr) {
        return std::nullopt;
    }
    // An output method libxslt does not know writes nothing, as xsltSaveResultToString has
    // it; a failed write shows when the buffer is closed.
    xsltSaveResultTo(buffer, result, style);
    if (xmlOutputBufferClose(buffer) < 0) {
        return std::nullopt;
    }
    return output;
}

// The pieces as one text, which must be UTF-8; each piece goes as soon as it is copied.
std::optional<std::string> joined_text(SerializedPieces output) {
    std::string text;
    text.reserve(output.size);
    for (std::string& piece : output.pieces) {
        text.append(piece);
        std::string().swap(piece);
    }
    if (!is_valid_utf8(text)) {
        note_route_failure("the result is not valid UTF-8");
        return std::nullopt;
    }
    return text;
}

std::optional<SerializedPieces> transform(const std::string& xml_uri, xsltStylesheetPtr style,
                                          PagePlace place) {
    const Doc doc(read_package_document(xml_uri.c_str(), document_options, nullptr));
    if (!doc) {
        return std::nullopt;
    }
    const TransformContext ctxt(xsltNewTransformContext(style, doc.get()));
    if (!ctxt) {
        return std::nullopt;
    }
    StylesheetScripts scripts;
    if (!restrict_transformation(ctxt.get()) || !read_references_as_a_browser(ctxt.get()) ||
        !scripts.attach(ctxt.get())) {
        return std::nullopt;
    }
    const Doc result(
        xsltApplyStylesheetUser(style, doc.get(), nullptr, nullptr, nullptr, ctxt.get()));
    // A refused write, any other error and xsl:message terminate="yes" all leave the state
    // set, even where libxslt still hands back a result.
    if (!result || ctxt->state != XSLT_STATE_OK) {
        return std::nullopt;
    }
    if (place == PagePlace::Elsewhere) {
        resolve_references_against(result.get(), xml_uri.substr(0, xml_uri.rfind('/') + 1));
    }
    return serialize_as_utf8(result.get(), style);
}

}  // namespace

std::optional<std::string> xslt_page(const std::string& xml_path,
                                     const std::string& stylesheet_path,
                                     const std::string& source_root, PagePlace place) {
    prepare_xslt_libraries();
    const PackageRoot root(source_root);
    const Result<std::string> xml_uri = real_file_uri(xml_path);
    const Result<std::string> stylesheet_uri = real_file_uri(stylesheet_path);
    if (!xml_uri || !stylesheet_uri) {
        return std::nullopt;
    }
    const Stylesheet style(
        xsltParseStylesheetFile(reinterpret_cast<const xmlChar*>(stylesheet_uri->c_str())));
    if (!style) {
        return std::nullopt;
    }
    std::optional<SerializedPieces> output = transform(*xml_uri, style.get(), place);
    if (!output) {
        return std::nullopt;
    }
    std::optional<std::string> text = joined_text(std::move(*output));
    if (!text) {
        return std::nullopt;
    }
    remove_declared_encoding(*text);
    SourceRoot package(source_root);
    PageReferences references{xml_uri->substr(0, xml_uri->rfind('/') + 1),
                              place == PagePlace::Elsewhere, package};
    confine_page(*text, references);
    declare_utf8_charset(*text);
    disarm_network_orders(*text);
    wrap_as_page(*text);
    insert_page_policy(*text);
    return text;
}
