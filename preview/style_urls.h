#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

// What to write in place of one resource URL (given as the browser reads it), or nothing to
// keep it as it stands.
using UrlRewrite = std::function<std::optional<std::string>(std::string_view url)>;

// `css` with its resource URLs passed through `rewrite`, read as a browser's CSS tokenizer
// reads them (escapes decoded): url(…) in either form, the strings of src(), image-set()
// and its prefixed twins, and the string of an @import.
std::string rewrite_style_urls(std::string_view css, const UrlRewrite& rewrite);
