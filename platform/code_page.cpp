/*
 * Matches encoding labels to code pages and decodes whole byte strings to UTF-8. The label lookup
 * searches the same tables the listing returns, so a label added to one is recognised too. Each
 * decoding builds its own converter, so calls share no state.
 */
#include "platform/code_page.h"

#include <algorithm>
#include <array>
#include <new>

#include "base/text.h"

namespace {

constexpr std::array<std::string_view, 10> windows_932_labels{
    "Shift_JIS", "MS_Kanji",    "csShiftJIS",   "SJIS",  "Shift-JIS",
    "CP932",     "Windows-31J", "csWindows31J", "MS932", "x-sjis"};
constexpr std::array<std::string_view, 5> euc_jp_labels{
    "EUC-JP", "csEUCPkdFmtJapanese", "Extended_UNIX_Code_Packed_Format_for_Japanese", "x-euc-jp",
    "EUCJP"};

}  // namespace

std::span<const std::string_view> code_page_labels(CodePage code_page) {
    if (code_page == CodePage::Windows932) {
        return windows_932_labels;
    }
    return euc_jp_labels;
}

std::optional<CodePage> code_page_for_label(std::string_view label) {
    for (const CodePage code_page : {CodePage::Windows932, CodePage::EucJp}) {
        for (const std::string_view known : code_page_labels(code_page)) {
            if (equals_ignoring_ascii_case(label, known)) {
                return code_page;
            }
        }
    }
    return std::nullopt;
}

std::optional<std::string> code_page_to_utf8(CodePage code_page, std::string_view bytes) {
    CodePageConverter converter(code_page, CodePageConverter::Direction::ToUtf8);
    if (!converter.valid()) {
        return std::nullopt;
    }
    try {
        // Japanese text takes three bytes in UTF-8 for two in either code page; a half-width
        // katakana three for one, which the growth below serves.
        std::string text(bytes.size() + bytes.size() / 2 + 16, '\0');
        std::size_t written = 0;
        while (true) {
            // Taken afresh each round, since the resize below may move the text's storage.
            std::span<char> out = std::span<char>(text).subspan(written);
            const CodePageConverter::Stop stop = converter.convert(bytes, out);
            written = text.size() - out.size();
            if (stop == CodePageConverter::Stop::Complete) {
                text.resize(written);
                return text;
            }
            // Only a full buffer is worth another round; malformed or cut-off input drops what was
            // already converted.
            if (stop != CodePageConverter::Stop::OutputFull) {
                return std::nullopt;
            }
            // convert has advanced `bytes`, so the next round resumes there. 100 half-width
            // katakana in CP932 start with 166 bytes, fit 55 characters, then finish at 300 of
            // 332.
            text.resize(text.size() * 2);
        }
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    }
}
