// orvane-cli.exe export --pdf with a kept browser on Windows: each worker prints its documents
// over the DevTools pipe of one browser (the stand-in pipe_browser_windows.exe), starts another
// for the documents after one that killed or hung it, and leaves no process behind.
#include <QtTest>

#include "cli_process.h"
#include "platform/test_support.h"

namespace {

QByteArray content_of(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

const QByteArray stand_in_pdf = "%PDF-1.4 stand-in\n";

}  // namespace

class CliExportWindowsTest : public QObject {
    Q_OBJECT

    QTemporaryDir scratch_;

    QString path(const QString& relative) const { return scratch_.filePath(relative); }

    // The stand-in misbehaving as `mode` says on the page that holds `trigger`.
    QProcessEnvironment stand_in(const QString& mode, const QString& trigger) const {
        QProcessEnvironment environment = environment_with_temp(path("tmp"));
        environment.insert("PIPE_BROWSER_MODE", mode);
        environment.insert("PIPE_BROWSER_TRIGGER", trigger);
        environment.insert("PIPE_BROWSER_LOG", QDir::toNativeSeparators(scratch_.path()));
        return environment;
    }

    QStringList export_arguments(const QString& jobs) const {
        return {"export",    path("notices"),
                path("out"), "--pdf",
                "--browser", QStringLiteral(ORVANE_PIPE_BROWSER),
                "--jobs",    jobs,
                "--timeout", "5"};
    }

    // The stand-ins started (each once it has written its helper's id): the process id of
    // each, and of its helper.
    QList<std::pair<qint64, qint64>> started() const {
        QList<std::pair<qint64, qint64>> processes;
        for (const QString& log : QDir(scratch_.path()).entryList({"browser-*"}, QDir::Files)) {
            if (const QByteArray helper = content_of(path(log)); !helper.isEmpty()) {
                processes.append({log.mid(log.indexOf('-') + 1).toLongLong(), helper.toLongLong()});
            }
        }
        return processes;
    }

    // Whether every stand-in started, and every helper it started, has ended.
    bool stand_in_processes_gone() const {
        for (const auto& [browser, helper] : started()) {
            for (const qint64 id : {browser, helper}) {
                if (!platform::test_support::process_ends(id)) {
                    qWarning("process %lld is still running", id);
                    return false;
                }
            }
        }
        return true;
    }

private slots:
    void init() {
        QVERIFY(scratch_.isValid());
        QVERIFY(QDir().mkpath(path("tmp")));
        QVERIFY(QDir().mkpath(path("notices")));
        for (const char* name : {"first", "second", "third"}) {
            QFile document(path("notices/%1.xml").arg(name));
            QVERIFY(document.open(QIODevice::WriteOnly));
            document.write(QByteArray("<notice>the ") + name + " notice</notice>\n");
        }
    }
    void cleanup() {
        QDir(scratch_.path()).removeRecursively();
        QDir().mkpath(scratch_.path());
    }

    // One browser prints every page of its worker; one that dies or stops answering on a page
    // fails that document alone, and another prints the rest. A browser without the pipe prints
    // each page in a run of its own, which is said once.
    void a_kept_browser_prints_every_page_data() {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QByteArray>("reason");  // why the first notice failed, empty for none
        QTest::addColumn<int>("starts");
        QTest::newRow("answering") << "answers" << QByteArray() << 1;
        QTest::newRow("dies") << "dies"
                              << QByteArray("the browser ended while printing it (simulated crash)")
                              << 2;
        QTest::newRow("stops answering")
            << "hangs" << QByteArray("the browser did not finish within 5000 ms and was stopped")
            << 2;
        QTest::newRow("without the pipe") << "pipeless" << QByteArray() << 4;
    }
    void a_kept_browser_prints_every_page() {
        QFETCH(QString, mode);
        QFETCH(QByteArray, reason);
        QFETCH(int, starts);
        const CliRun run = run_cli(export_arguments("1"), stand_in(mode, "the first notice"));
        QCOMPARE(run.exit_code, reason.isEmpty() ? 0 : 1);
        // The console's line ends.
        const QByteArray err = QByteArray(run.err).replace("\r\n", "\n");
        QCOMPARE(err.count("the browser does not answer on its DevTools pipe "
                           "(--remote-debugging-pipe); each PDF is printed by a browser run of "
                           "its own\n"),
                 mode == "pipeless" ? 1 : 0);
        if (reason.isEmpty()) {
            QCOMPARE(content_of(path("out/first.pdf")), stand_in_pdf);
        } else {
            QVERIFY2(err.contains("orvane-cli: export: first.xml: PDF first.pdf not printed: " +
                                  reason + "\n"),
                     err.constData());
            QCOMPARE(err.count("not printed"), 1);
            QVERIFY(!QFileInfo::exists(path("out/first.pdf")));
        }
        for (const char* printed : {"out/second.pdf", "out/third.pdf"}) {
            QCOMPARE(content_of(path(printed)), stand_in_pdf);
        }
        QCOMPARE(started().size(), starts);
        QVERIFY(stand_in_processes_gone());
    }

    // A browser hung on every page goes with its worker when orvane-cli.exe is killed outright.
    void a_killed_export_takes_its_browsers_along() {
        QProcess process;
        process.setProcessEnvironment(stand_in("hangs", "notice"));
        process.start(QStringLiteral(ORVANE_CLI), export_arguments("2"));
        QTRY_VERIFY_WITH_TIMEOUT(started().size() >= 2, 60'000);
        process.kill();
        QVERIFY(process.waitForFinished(30'000));
        QVERIFY(stand_in_processes_gone());
    }
};

QTEST_GUILESS_MAIN(CliExportWindowsTest)
#include "test_cli_export_windows.moc"
