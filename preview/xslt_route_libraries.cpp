#include "preview/xslt_route_libraries.h"

#include <libexslt/exslt.h>
#include <libxml/parser.h>
#include <libxml/parserInternals.h>
#include <libxml/xmlerror.h>
#include <libxslt/documents.h>
#include <libxslt/security.h>
#include <libxslt/xslt.h>
#include <libxslt/xsltutils.h>

#include <mutex>

#include "preview/package_loads.h"
#include "preview/xslt_route_encodings.h"
#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace {

void ignore_message(void*, const char*, ...) {}
void ignore_error(void*, xmlErrorPtr) {}

// Stylesheets, their imports and includes, and document() all come through here.
xmlDocPtr load_for_xslt(const xmlChar* uri, xmlDictPtr dict, int options, void*, xsltLoadType) {
    return read_package_document(reinterpret_cast<const char*>(uri), options, dict);
}

void silence_parser_context(xmlParserCtxtPtr ctxt) {
    ctxt->sax->error = ignore_message;
    ctxt->sax->warning = ignore_message;
    ctxt->sax->serror = ignore_error;
    ctxt->vctxt.error = ignore_message;
    ctxt->vctxt.warning = ignore_message;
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
    register_windows_932_encoding();
    xsltInit();
    exsltRegisterAll();
    xsltSetGenericErrorFunc(nullptr, ignore_message);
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
    xmlSetGenericErrorFunc(nullptr, ignore_message);
    xmlSetStructuredErrorFunc(nullptr, ignore_error);
}

bool restrict_transformation(xsltTransformContextPtr ctxt) {
    xsltSetTransformErrorFunc(ctxt, nullptr, ignore_message);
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
    xmlCtxtUseOptions(ctxt, (options | XML_PARSE_NONET | XML_PARSE_DTDLOAD) & ~(XML_PARSE_DTDVALID | XML_PARSE_XINCLUDE));

    xmlParserInputPtr input = xmlLoadExternalEntity(uri, nullptr, ctxt);
    xmlDocPtr doc = nullptr;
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
