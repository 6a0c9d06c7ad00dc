#pragma once

#include <libxml/parser.h>

#include <string>

#include "base/result.h"

// The one rule for every load of the XSLT route (the document, the stylesheet, xsl:import,
// xsl:include, document(), external entities, the external DTD subset): allowed when its
// real path, symbolic links resolved, is a regular file inside the package's source root;
// refused otherwise, and always for anything but a local file.

// Sets the source root of the loads the calling thread makes while it lives. A root that
// does not exist refuses every load.
class PackageRoot {
public:
    explicit PackageRoot(const std::string& root);
    ~PackageRoot();
    PackageRoot(const PackageRoot&) = delete;
    PackageRoot& operator=(const PackageRoot&) = delete;
};

// The file URI of the real path of `path`; a failure when nothing is there. libxml2 and
// libxslt are given such URIs, never native paths, which they would read as URI references
// ("#" and "?" starting a fragment or a query, ".." folded on the text).
Result<std::string> real_file_uri(const std::string& path);

// libxml2's entity loader under the rule: every parse of the route loads through it.
xmlParserInputPtr load_inside_package(const char* url, const char* id, xmlParserCtxtPtr ctxt);
