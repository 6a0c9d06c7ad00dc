/*
 * Gathers the script elements of a stylesheet and its imports and includes, runs their code before
 * the transformation starts, and lets XPath call the functions they define. attach() does the
 * first two steps, keeping one context per namespace URI, then registers each function name under
 * its URI with the same callback. During the transformation that callback finds the object again
 * through the transform context's _private field, picks the context by URI and passes the
 * arguments on. A failure at any of these steps but registration is reported through fail().
 */
#include "preview/stylesheet_scripts.h"

#include <libxml/xpathInternals.h>
#include <libxslt/extensions.h>
#include <libxslt/imports.h>
#include <libxslt/xsltutils.h>

#include <algorithm>
#include <optional>

#include "base/text.h"

namespace {

constexpr const char* msxsl_namespace = "urn:schemas-microsoft-com:xslt";

struct Script {
    // Borrowed from the stylesheet's document; it only places an error message.
    xmlNodePtr element;
    std::string uri;  // of its implements-prefix
    std::string code;
};

// An absent attribute gives nullopt, an empty one an empty string. So a script without language
// counts as JScript, while language="" is refused.
std::optional<std::string> attribute(xmlNodePtr element, const char* name) {
    xmlChar* value = xmlGetNoNsProp(element, BAD_CAST name);
    if (value == nullptr) {
        return std::nullopt;
    }
    std::string text(reinterpret_cast<const char*>(value));
    xmlFree(value);
    return text;
}

void fail(xsltTransformContextPtr ctxt, xmlNodePtr node, const std::string& reason) {
    xsltTransformError(ctxt, nullptr, node, "msxsl:script: %s\n", reason.c_str());
    // Reporting the error does not by itself halt the templates; the stopped state does, and
    // call() tests it before it runs more script.
    ctxt->state = XSLT_STATE_STOPPED;
}

// The script elements at the top level of one stylesheet document, in document order.
Result<> collect_scripts(xmlDocPtr doc, std::vector<Script>& scripts) {
    const xmlNode* root = xmlDocGetRootElement(doc);
    for (xmlNodePtr node = root != nullptr ? root->children : nullptr; node != nullptr;
         node = node->next) {
        if (node->type != XML_ELEMENT_NODE || node->ns == nullptr ||
            !xmlStrEqual(node->ns->href, BAD_CAST msxsl_namespace) ||
            !xmlStrEqual(node->name, BAD_CAST "script")) {
            continue;
        }
        const std::string language = attribute(node, "language").value_or("JScript");
        if (!equals_ignoring_ascii_case(language, "JScript") &&
            !equals_ignoring_ascii_case(language, "JavaScript")) {
            return Failure{"the language \"" + language +
                           "\" is not supported (only JScript and JavaScript)"};
        }
        const std::optional<std::string> prefix = attribute(node, "implements-prefix");
        // The search climbs from the script element through its ancestors, so a prefix declared on
        // the stylesheet's root element is found.
        const xmlNs* ns = prefix ? xmlSearchNs(doc, node, BAD_CAST prefix->c_str()) : nullptr;
        if (ns == nullptr) {
            return Failure{"implements-prefix \"" + prefix.value_or("") + "\" names no namespace"};
        }
        xmlChar* code = xmlNodeGetContent(node);
        scripts.push_back({node, reinterpret_cast<const char*>(ns->href),
                           code != nullptr ? reinterpret_cast<const char*>(code) : ""});
        xmlFree(code);
    }
    return {};
}

}  // namespace

// The pointer goes into a vector and holds only until contexts_ grows, so callers look it up anew
// for each script or call.
ScriptContext* StylesheetScripts::context_for(const std::string& uri) {
    const auto found = std::find_if(contexts_.begin(), contexts_.end(),
                                    [&](const auto& entry) { return entry.first == uri; });
    return found != contexts_.end() ? &found->second : nullptr;
}

bool StylesheetScripts::attach(xsltTransformContextPtr ctxt) {
    // Every stylesheet module, the lowest import precedence first, so that a function defined
    // again in a module of higher precedence is the one called.
    std::vector<xsltStylesheetPtr> modules;
    for (xsltStylesheetPtr style = ctxt->style; style != nullptr; style = xsltNextImport(style)) {
        modules.push_back(style);
    }
    std::vector<Script> scripts;
    // xsltNextImport goes from the main stylesheet down to lower precedence, hence the reverse
    // walk. If main.xsl imports a.xsl and both define era() for one URI, a.xsl's code runs first
    // and main.xsl's definition replaces it.
    for (auto module = modules.rbegin(); module != modules.rend(); ++module) {
        Result<> collected = collect_scripts((*module)->doc, scripts);
        for (xsltDocumentPtr include = (*module)->docList; collected && include != nullptr;
             include = include->next) {
            collected = collect_scripts(include->doc, scripts);
        }
        if (!collected) {
            fail(ctxt, nullptr, collected.failure());
            return false;
        }
    }
    for (const Script& script : scripts) {
        ScriptContext* context = context_for(script.uri);
        if (context == nullptr) {
            Result<ScriptContext> created = ScriptContext::create(budget_);
            if (!created) {
                fail(ctxt, script.element, created.failure());
                return false;
            }
            context = &contexts_.emplace_back(script.uri, std::move(*created)).second;
        }
        if (Result<> ran = context->run(script.code, "msxsl:script"); !ran) {
            fail(ctxt, script.element, ran.failure());
            return false;
        }
    }
    // call() is static and has no other way to reach this object, so this must be set before a
    // template can call a function.
    ctxt->_private = this;
    // Names are read only after all scripts have run, so a function defined by several scripts of
    // one namespace is registered once.
    for (auto& [uri, context] : contexts_) {
        for (const std::string& name : context.function_names()) {
            if (xsltRegisterExtFunction(ctxt, BAD_CAST name.c_str(), BAD_CAST uri.c_str(), call) !=
                0) {
                return false;
            }
        }
    }
    return true;
}

// Every script function comes here; XPath names the one it called.
void StylesheetScripts::call(xmlXPathParserContextPtr ctxt, int count) {
    const xsltTransformContextPtr tctxt = xsltXPathGetTransformContext(ctxt);
    const char* name = reinterpret_cast<const char*>(ctxt->context->function);
    const char* uri = reinterpret_cast<const char*>(ctxt->context->functionURI);
    if (ctxt->valueNr < count) {
        xmlXPathErr(ctxt, XPATH_STACK_ERROR);
        return;
    }
    std::vector<xmlXPathObjectPtr> arguments(static_cast<std::size_t>(count));
    // The last argument is on top of the stack: for f(a, b), the first pop fills index 1 with b,
    // the second index 0 with a.
    for (int i = count - 1; i >= 0; --i) {
        arguments[static_cast<std::size_t>(i)] = valuePop(ctxt);
    }
    auto& scripts = *static_cast<StylesheetScripts*>(tctxt->_private);
    ScriptContext* context = scripts.context_for(uri);
    // Once the transformation has stopped, the rest of the same XPath expression may still call
    // functions; those calls run no script.
    Result<xmlXPathObjectPtr> result =
        tctxt->state == XSLT_STATE_OK && context != nullptr
            ? context->call(name, arguments.data(), count)
            : Result<xmlXPathObjectPtr>(Failure{"the transformation has stopped"});
    // The arguments left the stack with the pops and are owned here, so they are freed on success
    // and failure alike.
    for (xmlXPathObjectPtr argument : arguments) {
        xmlXPathFreeObject(argument);
    }
    if (!result) {
        // Only the first failure is reported; later calls fail merely because of it.
        if (tctxt->state == XSLT_STATE_OK) {
            fail(tctxt, tctxt->inst, std::string(name) + "(): " + result.failure());
        }
        // XPath expects one value from each function, so an empty string stands in until the stop
        // takes effect.
        valuePush(ctxt, xmlXPathNewCString(""));
        return;
    }
    valuePush(ctxt, *result);
}
