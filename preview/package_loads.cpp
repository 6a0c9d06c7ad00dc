#include "preview/package_loads.h"

#include <libxml/parserInternals.h>
#include <libxml/uri.h>
#include <libxml/xmlIO.h>

#include <optional>

#include "base/handle.h"
#include "base/paths.h"
#include "catalogue/package_files.h"
#include "platform/files.h"

namespace {

// The root of the current thread's transformation; none refuses all.
thread_local std::optional<SourceRoot> package_root;

// The local path a file URI names (libxml2 has decoded its percent-escapes), or nullopt for
// any other URI.
std::optional<std::string> local_path_of(const char* url) {
    const Handle<xmlFreeURI> uri(xmlParseURI(url));
    if (!uri || uri->scheme == nullptr ||
        xmlStrcasecmp(BAD_CAST uri->scheme, BAD_CAST "file") != 0 || uri->path == nullptr ||
        uri->opaque != nullptr) {
        return std::nullopt;
    }
    return path_of_file_uri(uri->server != nullptr ? uri->server : "", uri->path,
                            native_path_rules());
}

std::string file_uri(const std::string& real) {
    return file_uri(real, native_path_rules());
}

}  // namespace

PackageRoot::PackageRoot(const std::string& root) {
    package_root.emplace(root);
}

PackageRoot::~PackageRoot() {
    package_root.reset();
}

Result<std::string> real_file_uri(const std::string& path) {
    const auto real = platform::real_path(path);
    if (!real) {
        return real.reason();
    }
    return file_uri(*real);
}

xmlParserInputPtr load_inside_package(const char* url, const char*, xmlParserCtxtPtr ctxt) {
    if (url == nullptr || !package_root) {
        return nullptr;
    }
    const std::optional<std::string> path = local_path_of(url);
    if (!path) {
        return nullptr;
    }
    auto real = platform::real_path(*path);
    if (!real && platform::means_nothing_at_path(real.error())) {
        // Named in another letter case or Unicode normalization, as packages made on Windows
        // or a Mac name their files.
        if (const auto found = package_root->find_file_below_root(*path)) {
            real = platform::real_path(*found);
        }
    }
    if (!real || !package_root->holds(*real)) {
        return nullptr;
    }
    // Opened without blocking, so that a named pipe or a terminal named by a document cannot
    // hang the transformation.
    auto file = platform::OpenFile::open_for_reading(*real);
    if (!file) {
        return nullptr;
    }
    if (const auto status = file->status();
        !status || status->type != platform::FileType::RegularFile) {
        return nullptr;
    }
    const int descriptor = file->release_descriptor();
    xmlParserInputBufferPtr buffer =
        xmlParserInputBufferCreateFd(descriptor, XML_CHAR_ENCODING_NONE);
    if (buffer == nullptr) {
        platform::close_descriptor(descriptor);
        return nullptr;
    }
    xmlParserInputPtr input = xmlNewIOInputStream(ctxt, buffer, XML_CHAR_ENCODING_NONE);
    if (input == nullptr) {
        xmlFreeParserInputBuffer(buffer);  // closes the descriptor
        return nullptr;
    }
    // The base of the file's own relative references, and its document's URL.
    input->filename = reinterpret_cast<char*>(xmlStrdup(BAD_CAST file_uri(*real).c_str()));
    return input;
}
