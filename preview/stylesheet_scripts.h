#pragma once

#include <libxslt/xsltInternals.h>

#include <string>
#include <utility>
#include <vector>

#include "preview/script_engine.h"

// The msxsl:script elements of a stylesheet (its imports and includes too) run as Internet
// Explorer ran them: JScript (also named JavaScript, or no language at all) whose functions
// XPath calls in the namespace of the element's implements-prefix, as `user:era(@date)`. The
// scripts of one namespace share one context, made fresh for each transformation.
class StylesheetScripts {
public:
    explicit StylesheetScripts(ScriptLimits limits = {}) : budget_(limits) {}
    StylesheetScripts(const StylesheetScripts&) = delete;
    StylesheetScripts& operator=(const StylesheetScripts&) = delete;

    // Runs the scripts of the transformation's stylesheet and offers their functions to it;
    // must outlive the transformation. A script in another language (VBScript) or one whose
    // code throws fails here; a call that throws or goes past the limits stops the
    // transformation. Either way the reason is the transformation's error (xsltTransformError).
    bool attach(xsltTransformContextPtr ctxt);

private:
    static void call(xmlXPathParserContextPtr ctxt, int count);
    ScriptContext* context_for(const std::string& uri);

    ScriptBudget budget_;
    std::vector<std::pair<std::string, ScriptContext>> contexts_;  // by namespace URI
};
