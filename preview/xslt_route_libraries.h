#pragma once

#include <libxml/tree.h>
#include <libxslt/xsltInternals.h>

#include <string>
#include <string_view>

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

// While it lives, keeps the first error that libxml2 and libxslt report on this thread, or that
// the route notes itself (note_route_failure), for the page to say why a stylesheet was not
// applied. libxslt's lines that only say where an error stands are passed over; libxml2's
// structured errors ("Invalid expression") count only when nothing else is reported, since
// libxslt follows them with the element and the expression. Nothing is printed.
class FirstXsltError {
public:
    FirstXsltError();
    ~FirstXsltError();
    FirstXsltError(const FirstXsltError&) = delete;
    FirstXsltError& operator=(const FirstXsltError&) = delete;

    // The error, empty when none was reported.
    std::string text() const;

    // What the libraries' error handlers hand over: a piece of a generic message, or the
    // message of a structured error.
    void take_message(std::string_view text);
    void take_structured(std::string_view text);

private:
    FirstXsltError* outer_;
    std::string pending_;
    std::string first_;
    std::string structured_;
};

// A failure of the route's own, kept like the libraries' errors.
void note_route_failure(std::string_view text);
