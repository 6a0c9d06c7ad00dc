// Runs the real start-up and event loop, closes the window like a user would, and checks
// the exit code and that the exit cleanup removed the run's temporary data.
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>

#include "app/orvane.h"
#include "app/startup.h"
#include "orvane_version.h"

namespace {

QString preview_file;
QString extraction_dir;
bool window_was_shown = false;
QStringList metadata;  // name, version and organisation of the application object

Orvane* find_window() {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* window = qobject_cast<Orvane*>(widget)) {
            return window;
        }
    }
    return nullptr;
}

// Called when the application object exists: give the run some temporary data, then close.
void close_window_once_shown() {
    QTimer::singleShot(0, [] {
        Orvane* window = find_window();
        if (window == nullptr) {
            QApplication::exit(3);
            return;
        }
        window_was_shown = window->isVisible();
        metadata = {QApplication::applicationName(), QApplication::applicationVersion(),
                    QApplication::organizationName()};
        window->temp_html_files.append(preview_file);
        window->temp_extract_dir = extraction_dir;
        window->close();
    });
}

int fail(const char* what) {
    std::fprintf(stderr, "FAIL: %s\n", what);
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    QTemporaryDir temp;
    qputenv("TMPDIR", QFile::encodeName(temp.path()));
    preview_file = temp.filePath(QStringLiteral("preview.html"));
    extraction_dir = temp.filePath(QStringLiteral("orvane_test"));
    QFile(preview_file).open(QIODevice::WriteOnly);
    QDir().mkpath(extraction_dir + QStringLiteral("/inner"));

    qAddPreRoutine(close_window_once_shown);
    const int exit_code = run_orvane(argc, argv);

    if (exit_code != 0) return fail("exit code is not 0");
    if (!window_was_shown) return fail("window was not shown");
    if (metadata != QStringList{QStringLiteral("オルヴァン"), QStringLiteral(ORVANE_VERSION),
                                QStringLiteral("Free Software")}) {
        return fail("application metadata differ");
    }
    if (QFile::exists(preview_file)) return fail("preview file left behind");
    if (QFile::exists(extraction_dir)) return fail("extraction directory left behind");
    std::puts("PASS: the application metadata are set; closing the window exits with 0 and cleans up");
    return 0;
}
