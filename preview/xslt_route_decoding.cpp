#include "preview/xslt_route_decoding.h"

#include <libxml/encoding.h>
#include <libxml/tree.h>

#include <climits>

#include "base/handle.h"
#include "base/utf8.h"

namespace {

using Buffer = Handle<xmlBufferFree>;
// Converters backed by iconv are allocated per lookup and must be closed.
using Handler = Handle<xmlCharEncCloseFunc>;

// No libxml2 encoding takes more than three UTF-8 bytes per input byte, so one pass fits.
constexpr std::size_t max_expansion = 3;

std::optional<std::string> checked_utf8(std::string_view bytes) {
    // An empty result arrives without a buffer at all.
    if (bytes.empty()) {
        return std::string();
    }
    if (!is_valid_utf8(bytes)) {
        return std::nullopt;
    }
    return std::string(bytes);
}

std::optional<std::string> convert_to_utf8(xmlCharEncodingHandlerPtr handler, std::string_view bytes) {
    if (bytes.empty()) {
        return std::string();
    }
    if (bytes.size() > INT_MAX / (max_expansion + 1)) {
        return std::nullopt;
    }
    const int size = static_cast<int>(bytes.size());
    Buffer in(xmlBufferCreateSize(bytes.size()));
    Buffer out(xmlBufferCreateSize(bytes.size() * max_expansion + 2));
    if (!in || !out || xmlBufferAdd(in.get(), reinterpret_cast<const xmlChar*>(bytes.data()), size) != 0) {
        return std::nullopt;
    }
    // The converter stops at invalid input (and where its output is full); no progress
    // means the remaining bytes are not valid in the encoding.
    while (xmlBufferLength(in.get()) > 0) {
        const int before = xmlBufferLength(in.get());
        if (xmlCharEncInFunc(handler, out.get(), in.get()) < 0 || xmlBufferLength(in.get()) == before) {
            return std::nullopt;
        }
    }
    std::string_view text(reinterpret_cast<const char*>(xmlBufferContent(out.get())),
                          static_cast<std::size_t>(xmlBufferLength(out.get())));
    // Wide encodings start their output with a byte-order mark; the page is UTF-8 without one.
    static constexpr std::string_view utf8_bom = "\xEF\xBB\xBF";
    if (text.starts_with(utf8_bom)) {
        text.remove_prefix(utf8_bom.size());
    }
    return checked_utf8(text);
}

}  // namespace

std::optional<std::string> decode_xslt_output(std::string_view bytes, const char* encoding) {
    if (encoding == nullptr) {
        return checked_utf8(bytes);
    }
    Handler handler(xmlFindCharEncodingHandler(encoding));
    if (!handler) {
        return std::nullopt;
    }
    if (xmlStrEqual(reinterpret_cast<const xmlChar*>(handler->name), BAD_CAST "UTF-8")) {
        return checked_utf8(bytes);
    }
    return convert_to_utf8(handler.get(), bytes);
}
