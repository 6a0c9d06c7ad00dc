#include "app/startup.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QTimer>
#include <utility>

#include "app/orvane.h"
#include "app/theme.h"
#include "orvane_version.h"
#include "platform/console.h"
#include "platform/interrupts.h"
#include "platform/run_record.h"

namespace {

QString library_file_name(const QString& name, int major) {
#if defined(Q_OS_WIN)
    Q_UNUSED(major);
    return name + QStringLiteral(".dll");
#elif defined(Q_OS_MACOS)
    Q_UNUSED(major);
    // Qt's frameworks drop the major version: Qt6WebEngineWidgets is QtWebEngineWidgets.framework.
    return QStringLiteral("Qt") + name.mid(3) + QStringLiteral(".framework");
#else
    return QStringLiteral("lib") + name + QStringLiteral(".so.") + QString::number(major);
#endif
}

std::function<void()>& registered_cleanup() {
    static std::function<void()> cleanup;
    return cleanup;
}

// From the thread that hears a signal or a console's close: the event loop ends as a closed
// window ends it, so the exit cleanup runs.
void end_event_loop(int exit_code) {
    if (QCoreApplication* app = QCoreApplication::instance()) {
        QMetaObject::invokeMethod(
            app, [exit_code] { QCoreApplication::exit(exit_code); }, Qt::QueuedConnection);
    }
}

}  // namespace

bool shared_library_present(const QString& name, int major, const QStringList& directories) {
    const QString file = library_file_name(name, major);
    for (const QString& directory : directories) {
        const QFileInfo candidate(QDir(directory).filePath(file));
        if (!directory.isEmpty() && (candidate.isFile() || candidate.isBundle())) {
            return true;
        }
    }
    return false;
}

QStringList library_directories() {
    QStringList directories{QLibraryInfo::path(QLibraryInfo::LibrariesPath)};
#if defined(Q_OS_WIN)
    const char* search_variable = "PATH";
#else
    const char* search_variable = "LD_LIBRARY_PATH";
#endif
    directories +=
        qEnvironmentVariable(search_variable).split(QDir::listSeparator(), Qt::SkipEmptyParts);
    return directories;
}

bool webengine_available() {
    static const bool available =
        shared_library_present(QStringLiteral("Qt6WebEngineWidgets"), 6, library_directories());
    return available;
}

std::string startup_notices(bool xslt_available, bool webengine_available) {
    std::string notices;
    if (!xslt_available) {
        notices += "警告: libxsltがインストールされていません。XSLT変換機能は使用できません。\n";
        notices += "インストール: sudo apt-get install libxml2-dev libxslt1-dev\n";
    }
    if (!webengine_available) {
        notices += "情報: Qt WebEngine Widgetsがインストールされていません。\n";
        notices += "より良いHTML表示が必要な場合は: sudo apt-get install libqt6webenginewidgets6\n";
    }
    return notices;
}

void register_exit_cleanup(std::function<void()> cleanup) {
    registered_cleanup() = std::move(cleanup);
}

void run_exit_cleanup() {
    auto cleanup = std::exchange(registered_cleanup(), nullptr);
    if (cleanup) {
        cleanup();
    }
}

int run_orvane(int argc, char** argv) {
    const std::string notices = startup_notices(XSLT_AVAILABLE, webengine_available());
    write_console_text(notices);

    QGuiApplication::setHighDpiScaleFactorRoundingPolicy(
        Qt::HighDpiScaleFactorRoundingPolicy::PassThrough);
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("オルヴァン"));
    QApplication::setApplicationVersion(QStringLiteral(ORVANE_VERSION));
    QApplication::setOrganizationName(QStringLiteral("Free Software"));
    app.setStyleSheet(theme::application_sheet());

    // What killed runs left in the temporary directory goes before this run adds its own.
    platform::remove_abandoned_run_entries();
    platform::forward_end_requests(end_event_loop);
    // Once the event loop has returned, and also where the session's end on Windows
    // (WM_ENDSESSION) leaves no time for exec() to return before the process is ended.
    QObject::connect(&app, &QCoreApplication::aboutToQuit, [] {
        run_exit_cleanup();
        platform::end_run_records();
    });
    Orvane window;
    window.show();
    // The toolkit has taken its own options out; of the paths left, the first counts.
    const QStringList arguments = QApplication::arguments();
    if (arguments.size() > 1) {
        QTimer::singleShot(0, &window,
                           [&window, path = arguments.at(1)] { window.open_given_path(path); });
    }
    return QApplication::exec();
}
