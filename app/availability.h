#pragma once

// The XSLT route is fixed when the program is built (CMake option ORVANE_WITH_XSLT).
inline constexpr bool XSLT_AVAILABLE = ORVANE_XSLT_AVAILABLE;

// Whether the Qt WebEngine Widgets library can be loaded; found out once at start, so the
// notice stops as soon as a user installs the module.
bool webengine_available();
