// Any document either fails to parse or renders as valid UTF-8 in which the escaping rule
// holds: no raw markup character, every "&" starts one of the five references.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "base/utf8.h"
#include "preview/format_xml.h"
#include "preview/page_sink.h"
#include "preview/xml_reader.h"

namespace {

bool escaping_holds(std::string_view text) {
    static constexpr std::string_view references[] = {"&amp;", "&lt;", "&gt;", "&quot;", "&#x27;"};
    bool in_attribute_value = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '"') {
            // The only raw double quotes are the delimiters of attribute values: name="value".
            if (!in_attribute_value && (i == 0 || text[i - 1] != '=')) {
                return false;
            }
            in_attribute_value = !in_attribute_value;
        } else if (c == '<' || c == '>' || c == '\'') {
            return false;
        } else if (c == '&') {
            bool known = false;
            for (std::string_view reference : references) {
                known = known || text.substr(i, reference.size()) == reference;
            }
            if (!known) {
                return false;
            }
        }
    }
    return !in_attribute_value;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    StringPageSink sink;
    TextTreeRenderer renderer(sink);
    if (Result<> read =
            read_xml(std::string_view(reinterpret_cast<const char*>(data), size), renderer);
        !read) {
        if (read.failure().empty()) {
            std::abort();  // a failure always carries its description
        }
        return 0;
    }
    if (!renderer.rendered()) {
        return 0;
    }
    const std::string text = sink.take();
    if (!is_valid_utf8(text) || !escaping_holds(text)) {
        std::abort();
    }
    return 0;
}
