#pragma once

#include <QString>
#include <QStringList>
#include <functional>
#include <string>

// Start-up and shutdown of the program.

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

// The start-up notice lines for missing optional libraries, XSLT pair first; empty when
// both are present.
std::string startup_notices(bool xslt_available, bool webengine_available);

// The exit cleanup runs once, after the event loop has returned and while the window
// still exists: the window registers it, start-up runs it.
void register_exit_cleanup(std::function<void()> cleanup);

// Runs the registered cleanup; later calls do nothing.
void run_exit_cleanup();

// Start-up, the event loop and shutdown; returns the process exit code.
int run_orvane(int argc, char** argv);
