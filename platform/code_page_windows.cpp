#include "platform/code_page.h"

#include <cstdint>

#include "platform/win32.h"

// Windows' own tables: code page 932 is the Windows Shift_JIS, 20932 EUC-JP. The system converts
// whole strings only, so characters are cut out here one at a time: a lead byte (as 932's table
// says) takes a trail byte; in EUC-JP every byte above ASCII leads a pair, and 0x8F (JIS X 0212)
// a pair after it.

namespace {

UINT windows_code_page(CodePage code_page) {
    return code_page == CodePage::Windows932 ? 932 : 20932;
}

constexpr unsigned char euc_jp_half_width_lead = 0x8E;
constexpr unsigned char euc_jp_three_byte_lead = 0x8F;

bool is_euc_jp_byte(unsigned char byte) {
    return byte >= 0xA1 && byte <= 0xFE;
}

// Appends the UTF-8 form of one UTF-16 character (a unit or a surrogate pair); false when the
// units are not one whole character.
bool utf16_to_utf8(const wchar_t* units, int count, char* out, std::size_t& length) {
    char32_t c = units[0];
    if (count == 2) {
        if (units[0] < 0xD800 || units[0] > 0xDBFF || units[1] < 0xDC00 || units[1] > 0xDFFF) {
            return false;
        }
        c = 0x10000 + ((char32_t(units[0]) - 0xD800) << 10) + (char32_t(units[1]) - 0xDC00);
    } else if (count != 1 || (c >= 0xD800 && c <= 0xDFFF)) {
        return false;
    }
    if (c < 0x80) {
        out[0] = static_cast<char>(c);
        length = 1;
    } else if (c < 0x800) {
        out[0] = static_cast<char>(0xC0 | (c >> 6));
        out[1] = static_cast<char>(0x80 | (c & 0x3F));
        length = 2;
    } else if (c < 0x10000) {
        out[0] = static_cast<char>(0xE0 | (c >> 12));
        out[1] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out[2] = static_cast<char>(0x80 | (c & 0x3F));
        length = 3;
    } else {
        out[0] = static_cast<char>(0xF0 | (c >> 18));
        out[1] = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out[2] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out[3] = static_cast<char>(0x80 | (c & 0x3F));
        length = 4;
    }
    return true;
}

// The length of the UTF-8 sequence starting at `in`, 0 when it is malformed, or more than
// `in.size()` when the input ends inside it. Decodes it into `c`.
std::size_t utf8_sequence(std::string_view in, char32_t& c) {
    const auto lead = static_cast<unsigned char>(in[0]);
    std::size_t length;
    char32_t minimum;
    if (lead < 0x80) {
        c = lead;
        return 1;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        minimum = 0x80;
        c = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        minimum = 0x800;
        c = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        minimum = 0x10000;
        c = lead & 0x07;
    } else {
        return 0;
    }
    for (std::size_t i = 1; i < length; ++i) {
        if (i == in.size()) {
            return length;  // truncated; the bytes so far are continuation bytes
        }
        const auto byte = static_cast<unsigned char>(in[i]);
        if ((byte & 0xC0) != 0x80) {
            return 0;
        }
        c = (c << 6) | (byte & 0x3F);
    }
    if (c < minimum || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
        return 0;
    }
    return length;
}

}  // namespace

namespace {

struct Conversion {
    UINT system;
    bool from_utf8;
};

}  // namespace

CodePageConverter::CodePageConverter(CodePage code_page, Direction direction)
    : descriptor_(nullptr) {
    const UINT system = windows_code_page(code_page);
    if (IsValidCodePage(system)) {
        descriptor_ = new Conversion{system, direction == Direction::FromUtf8};
    }
}

CodePageConverter::~CodePageConverter() {
    delete static_cast<Conversion*>(descriptor_);
}

bool CodePageConverter::valid() const {
    return descriptor_ != nullptr;
}

CodePageConverter::Stop CodePageConverter::convert(std::string_view& in, std::span<char>& out) {
    const auto [system, from_utf8] = *static_cast<const Conversion*>(descriptor_);
    while (!in.empty()) {
        const auto lead = static_cast<unsigned char>(in[0]);
        char bytes[4];
        std::size_t read;
        std::size_t length;
        if (lead < 0x80) {
            // ASCII stands for itself in UTF-8 and in both code pages.
            bytes[0] = in[0];
            read = length = 1;
        } else if (from_utf8) {
            char32_t c;
            read = utf8_sequence(in, c);
            if (read == 0) {
                return Stop::Invalid;
            }
            if (read > in.size()) {
                return Stop::Truncated;
            }
            wchar_t units[2];
            int count = 1;
            if (c >= 0x10000) {
                units[0] = static_cast<wchar_t>(0xD800 + ((c - 0x10000) >> 10));
                units[1] = static_cast<wchar_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
                count = 2;
            } else {
                units[0] = static_cast<wchar_t>(c);
            }
            BOOL used_default = FALSE;
            const int written = WideCharToMultiByte(system, WC_NO_BEST_FIT_CHARS, units, count,
                                                    bytes, sizeof bytes, nullptr, &used_default);
            if (written <= 0 || used_default) {
                return Stop::Invalid;
            }
            length = static_cast<std::size_t>(written);
        } else {
            if (system == 20932) {
                // EUC-JP's own structure, which not every system's table enforces: a
                // character above ASCII is a JIS X 0208 pair, a half-width katakana after
                // 0x8E or a JIS X 0212 pair after 0x8F, each byte of a pair 0xA1-0xFE.
                if (lead != euc_jp_half_width_lead && lead != euc_jp_three_byte_lead &&
                    !is_euc_jp_byte(lead)) {
                    return Stop::Invalid;
                }
                read = lead == euc_jp_three_byte_lead ? 3 : 2;
                for (std::size_t i = 1; i < read && i < in.size(); ++i) {
                    if (!is_euc_jp_byte(static_cast<unsigned char>(in[i]))) {
                        return Stop::Invalid;
                    }
                }
            } else {
                read = IsDBCSLeadByteEx(system, lead) ? 2 : 1;
            }
            if (read > in.size()) {
                return Stop::Truncated;
            }
            wchar_t units[2];
            const int count = MultiByteToWideChar(system, MB_ERR_INVALID_CHARS, in.data(),
                                                  static_cast<int>(read), units, 2);
            if (count <= 0 || !utf16_to_utf8(units, count, bytes, length)) {
                return Stop::Invalid;
            }
        }
        if (length > out.size()) {
            return Stop::OutputFull;
        }
        for (std::size_t i = 0; i < length; ++i) {
            out[i] = bytes[i];
        }
        in = in.substr(read);
        out = out.subspan(length);
    }
    return Stop::Complete;
}
