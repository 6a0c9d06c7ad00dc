#include "preview/xslt_route.h"

#include <libxml/parser.h>
#include <libxslt/imports.h>
#include <libxslt/transform.h>
#include <libxslt/xslt.h>
#include <libxslt/xsltutils.h>

#include "base/handle.h"
#include "preview/package_loads.h"
#include "preview/page_policy.h"
#include "preview/result_references.h"
#include "preview/xslt_route_decoding.h"
#include "preview/xslt_route_libraries.h"
#include "preview/xslt_route_output.h"

namespace {

// libxml2's xmlFree is a variable holding the allocator's function, not a function.
void free_xml_text(xmlChar* text) {
    xmlFree(text);
}

using Doc = Handle<xmlFreeDoc>;
using Stylesheet = Handle<xsltFreeStylesheet>;
using TransformContext = Handle<xsltFreeTransformContext>;
using XmlText = Handle<free_xml_text>;

// The document as libxslt's own tools read it: entities substituted, attribute defaults of
// the internal subset added, CDATA as text.
constexpr int document_options = XML_PARSE_NOENT | XML_PARSE_DTDATTR | XML_PARSE_NOCDATA;

struct SerializedOutput {
    XmlText bytes;
    int size = 0;
    const xmlChar* encoding = nullptr;  // owned by the stylesheet
};

std::optional<SerializedOutput> transform(const std::string& xml_uri, xsltStylesheetPtr style, PagePlace place) {
    const Doc doc(read_package_document(xml_uri.c_str(), document_options, nullptr));
    if (!doc) {
        return std::nullopt;
    }
    const TransformContext ctxt(xsltNewTransformContext(style, doc.get()));
    if (!ctxt) {
        return std::nullopt;
    }
    if (!restrict_transformation(ctxt.get())) {
        return std::nullopt;
    }
    const Doc result(xsltApplyStylesheetUser(style, doc.get(), nullptr, nullptr, nullptr, ctxt.get()));
    // A refused write, any other error and xsl:message terminate="yes" all leave the state
    // set, even where libxslt still hands back a result.
    if (!result || ctxt->state != XSLT_STATE_OK) {
        return std::nullopt;
    }
    if (place == PagePlace::Elsewhere) {
        resolve_references_against(result.get(), xml_uri.substr(0, xml_uri.rfind('/') + 1));
    }
    SerializedOutput output;
    xmlChar* bytes = nullptr;
    if (xsltSaveResultToString(&bytes, &output.size, result.get(), style) != 0) {
        return std::nullopt;
    }
    output.bytes.reset(bytes);
    // The encoding xsltSaveResultToString used: the first one along the import cascade.
    XSLT_GET_IMPORT_PTR(output.encoding, style, encoding)
    return output;
}

}  // namespace

std::optional<std::string> xslt_page(const std::string& xml_path, const std::string& stylesheet_path,
                                     const std::string& source_root, PagePlace place) {
    prepare_xslt_libraries();
    const PackageRoot root(source_root);
    const std::optional<std::string> xml_uri = real_file_uri(xml_path);
    const std::optional<std::string> stylesheet_uri = real_file_uri(stylesheet_path);
    if (!xml_uri || !stylesheet_uri) {
        return std::nullopt;
    }
    const Stylesheet style(xsltParseStylesheetFile(reinterpret_cast<const xmlChar*>(stylesheet_uri->c_str())));
    if (!style) {
        return std::nullopt;
    }
    const std::optional<SerializedOutput> output = transform(*xml_uri, style.get(), place);
    if (!output) {
        return std::nullopt;
    }
    const std::string_view bytes(reinterpret_cast<const char*>(output->bytes.get()),
                                 static_cast<std::size_t>(output->size));
    std::optional<std::string> text =
        decode_xslt_output(bytes, reinterpret_cast<const char*>(output->encoding));
    if (!text) {
        return std::nullopt;
    }
    remove_declared_encoding(*text);
    declare_utf8_charset(*text);
    disarm_network_orders(*text);
    wrap_as_page(*text);
    insert_page_policy(*text);
    return text;
}
