#pragma once

#include <libxml/tree.h>

#include <optional>
#include <string>
#include <string_view>

// What stylesheets written for other processors (Internet Explorer's above all) use and libxslt
// does not take as they wrote it, made into what it takes with the same meaning.

// Registers msxsl:node-set() (urn:schemas-microsoft-com:xslt) as the very function of
// exsl:node-set. Once per process, after libexslt has registered its functions.
void register_dialect_functions();

// Adapts a parsed stylesheet, an imported or an included one, before libxslt compiles it: each
// XPath expression in it gets its absolute location paths written as libxml2 compiles them.
void adapt_stylesheet_dialect(xmlDocPtr stylesheet);

// libxml2 compiles an absolute location path whose first step is a name beyond ASCII
// (/申請書/a) only as a whole expression on its own: inside count(), a comparison, a union or a
// predicate it refuses it. These give "child::" to the step after each "/" that may start a
// path at the root (string literals left alone) when it starts with a character beyond ASCII,
// which can only be a name, so that the meaning stays the same; nullopt when nothing is to
// change. The first takes an expression or
// a pattern, the second an attribute value template ("{{" and "}}" are braces, not
// expressions).
std::optional<std::string> with_child_axis_in_expression(std::string_view expression);
std::optional<std::string> with_child_axis_in_template(std::string_view value_template);
