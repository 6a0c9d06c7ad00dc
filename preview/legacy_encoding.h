#pragma once

#include <expat.h>

// Describes to expat one of the Japanese legacy encodings it does not know itself:
// Shift_JIS (also MS_Kanji, csShiftJIS, SJIS), CP932 (also Windows-31J, MS932) and
// EUC-JP. Names are compared without regard to ASCII case. Returns false for any other
// encoding. The decoding tables are built once per process from the C library's iconv and
// shared read-only, so several parsers may use them at the same time.
bool describe_legacy_encoding(const XML_Char* name, XML_Encoding& info);
