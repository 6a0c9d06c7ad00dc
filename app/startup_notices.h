#pragma once

#include <string>

// The start-up notice lines for missing optional libraries, XSLT pair first; empty when
// both are present.
std::string startup_notices(bool xslt_available, bool webengine_available);
