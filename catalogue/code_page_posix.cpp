#include "catalogue/code_page.h"

#include <iconv.h>

#include <cerrno>

namespace {

const iconv_t no_descriptor = reinterpret_cast<iconv_t>(-1);

// The C library's names for the tables: its "SHIFT_JIS" is the JIS standard's, without the
// Windows characters.
const char* system_name(CodePage code_page) {
    return code_page == CodePage::Windows932 ? "CP932" : "EUC-JP";
}

}  // namespace

CodePageConverter::CodePageConverter(CodePage code_page, Direction direction)
    : descriptor_(direction == Direction::ToUtf8 ? iconv_open("UTF-8", system_name(code_page))
                                                 : iconv_open(system_name(code_page), "UTF-8")) {}

CodePageConverter::~CodePageConverter() {
    if (valid()) {
        iconv_close(static_cast<iconv_t>(descriptor_));
    }
}

bool CodePageConverter::valid() const {
    return static_cast<iconv_t>(descriptor_) != no_descriptor;
}

CodePageConverter::Stop CodePageConverter::convert(std::string_view& in, std::span<char>& out) {
    // Both code pages are stateless: each call starts from the initial state, whatever the
    // previous one stopped at.
    iconv(static_cast<iconv_t>(descriptor_), nullptr, nullptr, nullptr, nullptr);
    char* in_next = const_cast<char*>(in.data());
    std::size_t in_left = in.size();
    char* out_next = out.data();
    std::size_t out_left = out.size();
    const std::size_t result = iconv(static_cast<iconv_t>(descriptor_), &in_next, &in_left, &out_next, &out_left);
    const int error = errno;
    in = in.substr(in.size() - in_left);
    out = out.subspan(out.size() - out_left);
    if (result != std::size_t(-1)) {
        return Stop::Complete;
    }
    switch (error) {
        case E2BIG:
            return Stop::OutputFull;
        case EINVAL:
            return Stop::Truncated;
        default:
            return Stop::Invalid;
    }
}
