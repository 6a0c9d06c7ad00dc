// The RE2 search must find the same match and value as a plain backtracking reading of
// the pattern, on every valid UTF-8 input.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "base/utf8.h"
#include "catalogue/stylesheet_pattern.h"
#include "tests/catalogue/stylesheet_pattern_reference.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    if (size > 4096 || !is_valid_utf8(text)) {
        return 0;  // the reference is cubic; short inputs reach every branch
    }
    const auto read = read_stylesheet_instruction(text);
    if ((read ? std::optional(read->reference) : std::nullopt) !=
        reference::stylesheet_reference(text)) {
        std::abort();
    }
    return 0;
}
