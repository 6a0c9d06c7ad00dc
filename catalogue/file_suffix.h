#pragma once

#include <string_view>

// The suffix rule: a name's suffix runs from its last dot to its end, provided that dot is
// neither the first nor the last character. `suffix` is given in lower case, dot included
// (".xml", ".zip"); letters are compared without regard to ASCII case.
bool has_suffix(std::string_view file_name, std::string_view suffix);
