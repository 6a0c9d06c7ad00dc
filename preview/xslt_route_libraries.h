#pragma once

#include <libxml/tree.h>
#include <libxslt/xsltInternals.h>

// Sets libxml2, libxslt and libexslt up once per process, and silences their error output on
// the calling thread (libxml2 keeps its error handlers per thread). Call before any other use.
void prepare_xslt_libraries();

// Parses the file named by the file URI `uri`, which like every entity and the external DTD
// subset it refers to is loaded only from inside the package (package_loads.h), never from the
// network. Entities are substituted when `options` asks for it. nullptr unless well-formed.
xmlDocPtr read_package_document(const char* uri, int options, xmlDictPtr dict);

// Makes document() read each reference as a browser reads it, as the loader makes xsl:import
// and xsl:include: spaces and non-ASCII (a Japanese file name) percent-encoded, where libxml2
// would refuse them. False when the function cannot be registered.
bool read_references_as_a_browser(xsltTransformContextPtr ctxt);

// Silences the transformation's errors and refuses it writing files, creating directories
// and writing to the network. False when the preferences cannot be attached.
bool restrict_transformation(xsltTransformContextPtr ctxt);
