#include "platform/code_page.h"

#include <iconv.h>

#include <cerrno>

namespace {

const iconv_t no_descriptor = reinterpret_cast<iconv_t>(-1);

// The characters the C library's CP932 writes as the code of another one (best fit: ¥ as the
// backslash, 〜 as ～, …), which would come back changed. Written, they count as having no
// code, so that libxml2 writes a character reference instead and nothing is lost.
constexpr std::string_view best_fit_only[] = {
    "\u00A2", "\u00A3", "\u00A5", "\u00AC", "\u2014", "\u2016", "\u203E", "\u2212", "\u301C",
};

// The length of UTF-8 `text` before its first best-fit character.
std::size_t exact_prefix(std::string_view text) {
    for (std::size_t pos = 0; pos < text.size(); ++pos) {
        const auto lead = static_cast<unsigned char>(text[pos]);
        if (lead != 0xC2 && lead != 0xE2 && lead != 0xE3) {
            continue;
        }
        for (const std::string_view character : best_fit_only) {
            if (text.substr(pos, character.size()) == character) {
                return pos;
            }
        }
    }
    return text.size();
}

// The C library's names for the tables: its "SHIFT_JIS" is the JIS standard's, without the
// Windows characters.
const char* system_name(CodePage code_page) {
    return code_page == CodePage::Windows932 ? "CP932" : "EUC-JP";
}

}  // namespace

CodePageConverter::CodePageConverter(CodePage code_page, Direction direction)
    : code_page_(code_page),
      direction_(direction),
      descriptor_(direction == Direction::ToUtf8 ? iconv_open("UTF-8", system_name(code_page))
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
    const bool best_fit_possible =
        code_page_ == CodePage::Windows932 && direction_ == Direction::FromUtf8;
    const std::size_t exact = best_fit_possible ? exact_prefix(in) : in.size();
    char* in_next = const_cast<char*>(in.data());
    std::size_t in_left = exact;
    char* out_next = out.data();
    std::size_t out_left = out.size();
    const std::size_t result =
        iconv(static_cast<iconv_t>(descriptor_), &in_next, &in_left, &out_next, &out_left);
    const int error = errno;
    in = in.substr(exact - in_left);
    out = out.subspan(out.size() - out_left);
    if (result != std::size_t(-1)) {
        return in.empty() ? Stop::Complete : Stop::Invalid;
    }
    switch (error) {
    case E2BIG: return Stop::OutputFull;
    case EINVAL: return Stop::Truncated;
    default: return Stop::Invalid;
    }
}
