#pragma once

#include <expat.h>

// Describes to expat one of the Japanese code pages it does not know itself (code_page.h
// names their labels; Shift_JIS reads with the Windows table). Returns false for any other
// encoding. The decoding tables are built once per process from the system's converter and
// shared read-only, so several parsers may use them at the same time.
bool describe_legacy_encoding(const XML_Char* name, XML_Encoding& info);
