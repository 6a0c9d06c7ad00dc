// Runs the real start-up and event loop, closes the window like a user would, and checks
// the exit code and that the exit cleanup removed the run's temporary data. The window is
// closed while a preview's worker runs: no worker may outlive the run.
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QListWidget>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>

#include "app/orvane.h"
#include "app/orvane_test_access.h"
#include "tests/support/window_widgets.h"
#include "app/startup.h"
#include "orvane_version.h"
#include "app/worker_mode.h"
#include "platform/native_path.h"
#include "tests/support/step_watch.h"
#include "tests/support/main_window.h"
#include "tests/support/temp_variable.h"

namespace {

QString preview_file;
QString extraction_dir;
QString slow_document;
bool window_was_shown = false;
QStringList metadata;  // name, version and organisation of the application object
bool worker_was_running = false;

// Called when the application object exists: give the run some temporary data, then close.
void close_window_once_shown() {
    QTimer::singleShot(0, [] {
        Orvane* window = find_main_window();
        if (window == nullptr) {
            QApplication::exit(3);
            return;
        }
        window_was_shown = window->isVisible();
        metadata = {QApplication::applicationName(), QApplication::applicationVersion(),
                    QApplication::organizationName()};
        OrvaneProbe::record_temp_html_file(*window, preview_file);
        OrvaneProbe::set_temp_extract_dir(*window, extraction_dir);
        if (slow_document.isEmpty()) {
            window->close();
            return;
        }
        auto* item = new QListWidgetItem(QStringLiteral("slow.xml"));
        item->setData(Qt::UserRole, slow_document);
        file_list(*window)->addItem(item);
        file_list(*window)->setCurrentItem(item);
        QTimer::singleShot(300, window, [window] {
            worker_was_running = !child_processes().empty();
            window->close();
        });
        view_button(*window)->click();  // returns once the closing has ended the worker
    });
}

int fail(const char* what) {
    std::fprintf(stderr, "FAIL: %s\n", what);
    return 1;
}

// A document whose stylesheet runs for hours, where the XSLT route exists.
QString write_slow_document(const QString& folder) {
#if ORVANE_XSLT_AVAILABLE
    QFile document(folder + QStringLiteral("/slow.xml"));
    QFile stylesheet(folder + QStringLiteral("/slow.xsl"));
    if (!document.open(QIODevice::WriteOnly) || !stylesheet.open(QIODevice::WriteOnly)) {
        return {};
    }
    document.write(
        "<?xml-stylesheet type=\"text/xsl\" "
        "href=\"slow.xsl\"?><r><n/><n/><n/><n/><n/><n/><n/><n/></r>");
    QByteArray loops = "<xsl:if test=\"false()\"/>";
    for (int depth = 0; depth < 12; ++depth) {
        loops = "<xsl:for-each select=\"//n\">" + loops + "</xsl:for-each>";
    }
    stylesheet.write(
        "<xsl:stylesheet version=\"1.0\" xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\">"
        "<xsl:template match=\"/\"><html><body>" +
        loops + "</body></html></xsl:template></xsl:stylesheet>");
    return document.fileName();
#else
    Q_UNUSED(folder);
    return {};
#endif
}

}  // namespace

int main(int argc, char** argv) {
    serve_as_worker_if_started_as_one();
    QTemporaryDir documents;
    slow_document = write_slow_document(documents.path());
    QTemporaryDir temp;
    qputenv(temp_dir_variable, encode_native_path(temp.path()));
    preview_file = temp.filePath(QStringLiteral("preview.html"));
    extraction_dir = temp.filePath(QStringLiteral("extraction"));
    QFile(preview_file).open(QIODevice::WriteOnly);
    QDir().mkpath(extraction_dir + QStringLiteral("/inner"));

    qAddPreRoutine(close_window_once_shown);
    const int exit_code = run_orvane(argc, argv);

    if (exit_code != 0)
        return fail("exit code is not 0");
    if (!window_was_shown)
        return fail("window was not shown");
    if (metadata != QStringList{QStringLiteral("オルヴァン"), QStringLiteral(ORVANE_VERSION),
                                QStringLiteral("Free Software")}) {
        return fail("application metadata differ");
    }
    if (QFile::exists(preview_file))
        return fail("preview file left behind");
    if (QFile::exists(extraction_dir))
        return fail("extraction directory left behind");
#if defined(Q_OS_LINUX)  // where child_processes() sees the worker
    if (!slow_document.isEmpty() && !worker_was_running)
        return fail("no worker was running at the close");
#endif
    if (!child_processes().empty())
        return fail("a worker outlived the run");
    if (!QDir(temp.path())
             .entryList({QStringLiteral("orvane*")}, QDir::AllEntries | QDir::Hidden)
             .isEmpty())
        return fail("a preview file or extraction directory left behind");
    std::puts(
        "PASS: the application metadata are set; closing the window exits with 0, ends the worker "
        "and cleans up");
    return 0;
}
