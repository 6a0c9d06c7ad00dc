#include "preview/xslt_route_encodings.h"

#include <libxml/encoding.h>

#include <span>
#include <string>
#include <string_view>

#include "base/handle.h"
#include "platform/code_page.h"

namespace {

// libxml2's converter contract: convert from `in` (*inlen bytes) into `out` (*outlen bytes of
// room), report what was read and written, return 0 when done or stopped inside a character
// at the end, -1 when `out` is full, -2 at a byte sequence or character that has no
// equivalent (on output libxml2 then writes a character reference and goes on).
int convert(CodePageConverter& converter, unsigned char* out, int* outlen, const unsigned char* in,
            int* inlen) {
    if (in == nullptr || !converter.valid()) {
        // Called without input to start an output; a missing converter reads as invalid input.
        *inlen = 0;
        *outlen = 0;
        return converter.valid() ? 0 : -2;
    }
    std::string_view input(reinterpret_cast<const char*>(in), static_cast<std::size_t>(*inlen));
    std::span<char> output(reinterpret_cast<char*>(out), static_cast<std::size_t>(*outlen));
    const CodePageConverter::Stop stop = converter.convert(input, output);
    *inlen -= static_cast<int>(input.size());
    *outlen -= static_cast<int>(output.size());
    switch (stop) {
    case CodePageConverter::Stop::Complete:
    case CodePageConverter::Stop::Truncated: return 0;
    case CodePageConverter::Stop::OutputFull: return -1;
    case CodePageConverter::Stop::Invalid: break;
    }
    return -2;
}

// libxml2 passes converters no state of their own; each thread keeps one per direction.
template <CodePage code_page, CodePageConverter::Direction direction>
int convert_with(unsigned char* out, int* outlen, const unsigned char* in, int* inlen) {
    thread_local CodePageConverter converter(code_page, direction);
    return convert(converter, out, outlen, in, inlen);
}

template <CodePage code_page>
void register_labels() {
    // A handler made here is registered under its name, which libxml2 looks up before its
    // own converters, ignoring case.
    for (const std::string_view label : code_page_labels(code_page)) {
        xmlNewCharEncodingHandler(std::string(label).c_str(),
                                  convert_with<code_page, CodePageConverter::Direction::ToUtf8>,
                                  convert_with<code_page, CodePageConverter::Direction::FromUtf8>);
    }
}

}  // namespace

void register_code_page_encodings() {
    register_labels<CodePage::Windows932>();
    // libxml2 has EUC-JP only through iconv, which a build for Windows lacks.
    if (!Handle<xmlCharEncCloseFunc>(xmlFindCharEncodingHandler("EUC-JP"))) {
        register_labels<CodePage::EucJp>();
    }
}
