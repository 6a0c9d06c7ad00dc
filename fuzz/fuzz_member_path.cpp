// Whatever a member is named, under either platform's rules its path stays below the
// extraction directory: no empty, "." or ".." component, no separator or drive prefix left
// inside a component ("\\" separates on every system), and none of the characters Windows
// forbids nor a trailing dot or space.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "sources/member_path.h"

namespace {

void check(std::string_view name, PathRules rules) {
    const MemberPath path = safe_member_path(name, rules);
    for (const std::string& component : path.components) {
        if (component.empty() || component == "." || component == ".." ||
            component.find_first_of("/\\") != std::string::npos) {
            std::abort();
        }
        if (rules == PathRules::Windows &&
            (component.find_first_of(":<>|\"?*") != std::string::npos || component.back() == '.' ||
             component.back() == ' ')) {
            std::abort();
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view name(reinterpret_cast<const char*>(data), size);
    check(name, PathRules::Posix);
    check(name, PathRules::Windows);
    return 0;
}
