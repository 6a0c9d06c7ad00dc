#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

// The Japanese legacy code pages documents arrive in. Shift_JIS means the Windows table
// (CP932): documents so labelled are written on Windows and hold its characters (①, ㈱, the
// NEC and IBM extensions, a backslash at 0x5C), and browsers read the label that way.
enum class CodePage { Windows932, EucJp };

// The code page an encoding label names (compared without regard to ASCII case), or nullopt.
std::optional<CodePage> code_page_for_label(std::string_view label);

// Every label of `code_page`, the preferred one first.
std::span<const std::string_view> code_page_labels(CodePage code_page);

// Converts between a code page and UTF-8 with the system's own tables, exactly both ways: a
// character written is read back as itself (no best-fit substitutes). One converter serves
// one thread at a time.
class CodePageConverter {
public:
    enum class Direction { ToUtf8, FromUtf8 };
    enum class Stop {
        Complete,    // all of the input converted
        OutputFull,  // `out` has no room for the next character
        Truncated,   // the input ends inside a character
        Invalid,     // the next character is malformed, or has no code in the target
    };

    CodePageConverter(CodePage code_page, Direction direction);
    ~CodePageConverter();
    CodePageConverter(const CodePageConverter&) = delete;
    CodePageConverter& operator=(const CodePageConverter&) = delete;

    // False when the system offers no converter for this code page.
    bool valid() const;

    // Converts whole characters from the front of `in` into the front of `out`, and advances
    // both past what was read and written.
    Stop convert(std::string_view& in, std::span<char>& out);

private:
    CodePage code_page_;
    Direction direction_;
    void* descriptor_;
};

// The whole of `bytes` in `code_page` as UTF-8 text; nullopt when any byte sequence is not a
// character of that code page or there is no converter.
std::optional<std::string> code_page_to_utf8(CodePage code_page, std::string_view bytes);
