/*
 * Prints the start-up notices, then builds the application and its window, runs the event loop and
 * finally the exit cleanup.
 */
#include "app/application.h"

#include <QApplication>
#include <cstdio>

#include "app/availability.h"
#include "app/exit_cleanup.h"
#include "app/orvane.h"
#include "app/startup_notices.h"
#include "app/theme.h"

int run_orvane(int argc, char** argv) {
    const std::string notices = startup_notices(XSLT_AVAILABLE, webengine_available());
    std::fputs(notices.c_str(), stdout);
    std::fflush(stdout);

    // Qt takes this policy only before the application object exists.
    QGuiApplication::setHighDpiScaleFactorRoundingPolicy(
        Qt::HighDpiScaleFactorRoundingPolicy::PassThrough);
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("オルヴァン"));
    QApplication::setApplicationVersion(QStringLiteral("1.0.0"));
    QApplication::setOrganizationName(QStringLiteral("Free Software"));
    app.setStyleSheet(theme::application_sheet());

    Orvane window;
    window.show();
    const int exit_code = QApplication::exec();
    // The registered cleanup uses the window, so it must run before `window` is destroyed at
    // return.
    run_exit_cleanup();
    return exit_code;
}
