#pragma once

#include <QTest>

#include "platform/test_support.h"

// Skips the running case under Wine, which lacks `what` (a string literal) that Windows has.
#define QSKIP_UNDER_WINE(what)                                 \
    do {                                                       \
        if (!platform::test_support::wine_version().empty()) { \
            QSKIP("Wine lacks " what);                         \
        }                                                      \
    } while (false)

// Wine reports a symbolic link made and makes nothing.
#define WINE_SYMBOLIC_LINKS "symbolic links"
// Wine refuses to set the reparse point that makes a folder a junction.
#define WINE_JUNCTIONS "junctions"
// Wine keeps neither a folder's own access list nor enforces one.
#define WINE_ACCESS_LISTS "access lists on files"
// Under Wine a worker takes longer to start than the progress dialog's half second, and its
// messages reach the window's event loop late.
#define WINE_PROMPT_PROCESSES "processes that start and answer as promptly as Windows'"
// A folder removed while a process holds it open stays in place under Wine until the handle
// goes; Windows (10 and later, on NTFS) takes its name away at once.
#define WINE_POSIX_DELETE "removal that takes a held folder's name away at once"
// Windows' code page 20932 is JIS X 0208 and JIS X 0212; Wine's table has no JIS X 0212.
#define WINE_JIS_X_0212 "the JIS X 0212 rows of code page 20932"
