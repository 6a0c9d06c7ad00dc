#pragma once

#include <QString>
#include <QStringList>

// The XSLT route is fixed when the program is built (CMake option ORVANE_WITH_XSLT).
inline constexpr bool XSLT_AVAILABLE = ORVANE_XSLT_AVAILABLE;

// Whether the Qt WebEngine Widgets library is installed; found out once at start, so the
// notice stops as soon as a user installs the module. Only the file is looked for: loading
// the module would cost the start-up some 30 MB and 20 ms for a notice.
bool webengine_available();

// Whether the file of the shared library `name` with major version `major`, named as the
// platform names it, lies directly in one of `directories`.
bool shared_library_present(const QString& name, int major, const QStringList& directories);

// Where the system's loader would find Qt's modules: Qt's own library directory, then the
// directories of the loader's search variable.
QStringList library_directories();
