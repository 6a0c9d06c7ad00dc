#pragma once

#include <string>
#include <string_view>

// A path written as a URL path: "/" kept, the unreserved characters of RFC 3986 kept, every
// other byte percent-encoded, so any file name (spaces, Japanese, "#", "?", "%", invalid UTF-8)
// makes a link that leads back to exactly that name.
std::string url_path(std::string_view path);
