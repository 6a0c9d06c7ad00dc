// Starts the real start-up and event loop as a child, gives the run an extraction and a
// preview, and ends it from outside: a signal runs the exit cleanup, so nothing of the
// documents stays; SIGKILL leaves everything, and the next start of the window or of
// orvane-cli removes it, but nothing of the user's that only looks like it.
#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QListWidget>
#include <QProcess>
#include <QUrl>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>
#include <cstdio>

#include "app/orvane.h"
#include "app/orvane_test_access.h"
#include "tests/support/window_widgets.h"
#include "app/startup.h"
#include "app/worker_mode.h"
#include "platform/native_path.h"
#include "platform/test_support.h"
#include "tests/sources/zip_builder.h"
#include "tests/support/main_window.h"
#include "tests/support/temp_variable.h"

using platform::test_support::Signal;

namespace {

// In the child: "prepare" adopts the archive named by the archive variable, previews its
// document, prints "ready", the extraction directory and the preview file, and waits;
// "close" closes the window at once.
constexpr char run_variable[] = "ORVANE_TEST_WINDOW_RUN";
constexpr char archive_variable[] = "ORVANE_TEST_WINDOW_ARCHIVE";

// Stands in for the browser, which the offscreen platform lacks.
class BrowserStandIn : public QObject {
    Q_OBJECT

public slots:
    void open(const QUrl&) {}
};

void drive_the_window() {
    static BrowserStandIn browser;
    QDesktopServices::setUrlHandler(QStringLiteral("file"), &browser, "open");
    QTimer::singleShot(0, [] {
        Orvane* window = find_main_window();
        if (window == nullptr) {
            QApplication::exit(3);
            return;
        }
        if (qEnvironmentVariable(run_variable) == "close") {
            window->close();
            return;
        }
        window->process_zip_file(qEnvironmentVariable(archive_variable));
        if (!OrvaneProbe::selected_folder(*window)) {
            QApplication::exit(4);
            return;
        }
        auto* item = new QListWidgetItem(QStringLiteral("a.xml"));
        item->setData(Qt::UserRole,
                      *OrvaneProbe::selected_folder(*window) + QStringLiteral("/a.xml"));
        file_list(*window)->addItem(item);
        file_list(*window)->setCurrentItem(item);
        view_button(*window)->click();
        if (OrvaneProbe::temp_html_files(*window).size() != 1) {
            QApplication::exit(5);
            return;
        }
        std::printf("ready\n%s\n%s\n",
                    encode_native_path(*OrvaneProbe::selected_folder(*window)).constData(),
                    encode_native_path(OrvaneProbe::temp_html_files(*window).first()).constData());
        std::fflush(stdout);
    });
}

// The entries in `folder` that a run of the product would name its own.
QStringList product_entries(const QString& folder) {
    return QDir(folder).entryList({QStringLiteral("orvane*")}, QDir::AllEntries | QDir::Hidden);
}

}  // namespace

class EndBySignalTest : public QObject {
    Q_OBJECT

    QTemporaryDir fixtures_;
    QString archive_;

    // This program as the window, with `temp` as its temporary directory.
    void start_window(QProcess& run, const QString& temp, const QString& mode) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(run_variable, mode);
        environment.insert(archive_variable, archive_);
        environment.insert(temp_dir_variable, temp);
        environment.insert("QT_QPA_PLATFORM", "offscreen");
        run.setProcessEnvironment(environment);
        run.start(QCoreApplication::applicationFilePath(), {});
    }

    // Starts the window, gives it its extraction and preview; their paths.
    QStringList start_prepared_window(QProcess& run, const QString& temp) {
        start_window(run, temp, "prepare");
        QStringList lines;  // from "ready" on; the start-up notices come before
        while (lines.size() < 3 && run.waitForReadyRead(60'000)) {
            while (run.canReadLine()) {
                const QByteArray line = run.readLine().trimmed();
                if (!lines.isEmpty() || line == "ready") {
                    lines << decode_native_path(line);
                }
            }
        }
        return lines.size() == 3 ? lines.mid(1) : QStringList{};
    }

private slots:
    void initTestCase() {
        archive_ = fixtures_.filePath("package.zip");
        QFile archive(archive_);
        QVERIFY(archive.open(QIODevice::WriteOnly));
        archive.write(QByteArray::fromStdString(
            build_zip({{"a.xml", "<r><name>山田太郎</name></r>"}, {"sub/b.xml", "<b/>"}})));
    }

    void ended_by_a_signal_leaves_nothing_data() {
        QTest::addColumn<Signal>("signal");
        QTest::addColumn<int>("exit_code");
        QTest::newRow("SIGTERM") << Signal::Terminate << 128 + 15;
        QTest::newRow("SIGHUP") << Signal::HangUp << 128 + 1;
        QTest::newRow("SIGINT") << Signal::Interrupt << 128 + 2;
    }
    void ended_by_a_signal_leaves_nothing() {
        QFETCH(Signal, signal);
        QFETCH(int, exit_code);
        QTemporaryDir temp;
        QProcess run;
        const QStringList made = start_prepared_window(run, temp.path());
        QCOMPARE(made.size(), 2);
        QVERIFY(QFileInfo(made[0] + "/a.xml").isFile());
        QVERIFY(QFileInfo(made[1]).isFile());
        platform::test_support::send_signal(run.processId(), signal);
        QVERIFY(run.waitForFinished(60'000));
        QCOMPARE(run.exitStatus(), QProcess::NormalExit);
        QCOMPARE(run.exitCode(), exit_code);
        QCOMPARE(product_entries(temp.path()), QStringList());
    }

    void a_killed_runs_entries_go_at_the_next_start_data() {
        QTest::addColumn<QString>("next");
        QTest::newRow("the window starts") << "window";
        QTest::newRow("orvane-cli starts") << "orvane-cli";
    }
    void a_killed_runs_entries_go_at_the_next_start() {
        QFETCH(QString, next);
        QTemporaryDir temp;
        QProcess killed;
        const QStringList made = start_prepared_window(killed, temp.path());
        QCOMPARE(made.size(), 2);
        platform::test_support::send_signal(killed.processId(), Signal::Kill);
        QVERIFY(killed.waitForFinished(60'000));
        QVERIFY(QFileInfo::exists(made[0]) && QFileInfo::exists(made[1]));
        QCOMPARE(product_entries(temp.path()).size(), 3);  // with the run's record

        // The user's own, named like the product's.
        const QDir scratch(temp.path());
        QStringList users = {"orvane_out", "orvane_1.0.0_src"};
        for (const QString& folder : users) {
            QVERIFY(scratch.mkpath(folder + "/sub"));
            QFile file(scratch.filePath(folder + "/sub/data.xml"));
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        users << "orvane-preview-mine.html";
        QFile page(scratch.filePath(users.last()));
        QVERIFY(page.open(QIODevice::WriteOnly));
        page.close();

        QProcess start;
        if (next == "window") {
            start_window(start, temp.path(), "close");
        } else {
            QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
            environment.insert(temp_dir_variable, temp.path());
            start.setProcessEnvironment(environment);
            start.start(QStringLiteral(ORVANE_CLI), {"list", fixtures_.path()});
        }
        QVERIFY(start.waitForFinished(60'000));
        QCOMPARE(start.exitCode(), next == "window" ? 0 : 1);  // the fixtures hold no XML
        QStringList left = product_entries(temp.path());
        left.sort();
        users.sort();
        QCOMPARE(left, users);
        QVERIFY(QFileInfo::exists(scratch.filePath("orvane_out/sub/data.xml")));
    }
};

int main(int argc, char** argv) {
    serve_as_worker_if_started_as_one();
    if (qEnvironmentVariableIsSet(run_variable)) {
        qAddPreRoutine(drive_the_window);
        return run_orvane(argc, argv);
    }
    QCoreApplication application(argc, argv);
    EndBySignalTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_end_by_signal.moc"
