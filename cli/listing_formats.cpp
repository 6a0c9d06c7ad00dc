/*
 * Escapes names and messages for listings and the terminal. The three public functions share
 * `escaped`, which handles hidden controls, and differ only in what they do with the text between
 * them.
 */
#include "cli/listing_formats.h"

#include "base/visible_text.h"

namespace {

constexpr char hex_digits[] = "0123456789abcdef";

// Writes exactly four digits, highest first: 0x202e gives 2, 0, 2, e. Bits above the lowest 16
// would be lost, so the value must fit in them.
void append_unicode_escape(std::string& out, unsigned value) {
    out.append("\\u");
    for (int shift = 12; shift >= 0; shift -= 4) {
        out.push_back(hex_digits[(value >> shift) & 0xF]);
    }
}

// A hidden control as JSON writes it ("\n", "\u001b", "\u202e"); also those JSON may leave raw.
void append_control_escape(std::string& out, char32_t c) {
    switch (c) {
    case '\b': out.append("\\b"); break;
    case '\f': out.append("\\f"); break;
    case '\n': out.append("\\n"); break;
    case '\r': out.append("\\r"); break;
    case '\t': out.append("\\t"); break;
    default: append_unicode_escape(out, static_cast<unsigned>(c));
    }
}

// `bytes` with each hidden control escaped; `append_run` writes the stretches between them
// with the format's other escapes.
template <typename AppendRun>
std::string escaped(std::string_view bytes, AppendRun append_run) {
    std::string out;
    // A starting size only; each escape makes the result longer than the input.
    out.reserve(bytes.size());
    split_at_hidden_controls(
        bytes, [&](std::string_view run) { append_run(out, run); },
        [&](char32_t c) { append_control_escape(out, c); });
    return out;
}

// Doubling keeps a real backslash followed by "t" distinct from an escaped tab: the first becomes
// "\\t", the second "\t".
void append_with_backslashes_doubled(std::string& out, std::string_view run) {
    for (auto at = run.find('\\'); at != std::string_view::npos; at = run.find('\\')) {
        out.append(run.substr(0, at + 1)).push_back('\\');
        run.remove_prefix(at + 1);
    }
    out.append(run);
}

void append_json_text(std::string& out, std::string_view run) {
    for_each_utf8_piece(
        run,
        [&](std::string_view sequence) {
            if (sequence == "\"" || sequence == "\\") {
                out.push_back('\\');
            }
            out.append(sequence);
        },
        [&](unsigned char byte) { append_unicode_escape(out, 0xDC00u | byte); });
}

}  // namespace

std::string json_string(std::string_view bytes) {
    return "\"" + escaped(bytes, append_json_text) + "\"";
}

std::string tab_separated_field(std::string_view bytes) {
    return escaped(bytes, append_with_backslashes_doubled);
}

// With backslashes left alone the result is for reading only: a newline and a typed "\n" look the
// same.
std::string with_controls_escaped(std::string_view text) {
    return escaped(text, [](std::string& out, std::string_view run) { out.append(run); });
}
