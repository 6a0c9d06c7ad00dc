// Start-up notices and the exit cleanup's single run.
#include <QDir>
#include <QFile>
#include <QLibraryInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include "app/startup.h"

// Checks the start-up helpers both as plain functions and through the built program. The notice
// text is compared with expected line prefixes for the four combinations of its two flags, and the
// same function then supplies the output expected from a real child process. The library search
// runs on temporary directories filled anew for each row, while the list of directories is checked
// against Qt's own path and the loader's variable. The cleanup test registers a counter and runs
// the cleanup twice.
class StartupTest : public QObject {
    Q_OBJECT

private slots:
    // The prefixes stand in output order: the XSLT pair comes before the web engine pair, so
    // "neither" is the two single cases joined, four lines in all.
    void notices_data() {
        QTest::addColumn<bool>("xslt");
        QTest::addColumn<bool>("webengine");
        QTest::addColumn<QStringList>("prefixes");
        QTest::newRow("both present") << true << true << QStringList{};
        QTest::newRow("no xslt") << false << true
                                 << QStringList{QStringLiteral("警告: "),
                                                QStringLiteral("インストール: ")};
        QTest::newRow("no webengine")
            << true << false
            << QStringList{QStringLiteral("情報: "),
                           QStringLiteral("より良いHTML表示が必要な場合は: ")};
        QTest::newRow("neither") << false << false
                                 << QStringList{QStringLiteral("警告: "),
                                                QStringLiteral("インストール: "),
                                                QStringLiteral("情報: "),
                                                QStringLiteral("より良いHTML表示が必要な場合は: ")};
    }
    void notices() {
        QFETCH(bool, xslt);
        QFETCH(bool, webengine);
        QFETCH(QStringList, prefixes);
        const QString text = QString::fromStdString(startup_notices(xslt, webengine));
        // Splitting "a\nb\n" gives "a", "b" and an empty piece. Empty text still gives one empty
        // piece, so takeLast() has something to take in the "both present" row too.
        QStringList lines = text.split(QLatin1Char('\n'));
        QCOMPARE(lines.takeLast(), QString());  // every line ends with a line feed
        if (prefixes.isEmpty()) {
            QVERIFY(text.isEmpty());
            return;
        }
        // This has to come before the indexing below: a failing QCOMPARE returns, so lines and
        // prefixes are known to be equally long from here on.
        QCOMPARE(lines.size(), prefixes.size());
        for (int i = 0; i < lines.size(); ++i) {
            QVERIFY2(lines[i].startsWith(prefixes[i]), qPrintable(lines[i]));
        }
        if (!xslt) {
            QVERIFY(lines[0].endsWith(
                QStringLiteral("がインストールされていません。XSLT変換機能は使用できません。")));
        }
        if (!webengine) {
            // With XSLT missing, its two lines take indexes 0 and 1 and push this notice to 2;
            // otherwise it is the first line.
            QVERIFY(lines[xslt ? 0 : 2].endsWith(QStringLiteral("がインストールされていません。")));
        }
    }

    // The program itself prints the notices of the variant it was built as, then opens the window.
    void program_prints_its_notices() {
        QProcess program;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // The offscreen platform lets the program open its window on a machine without a display.
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        program.setProcessEnvironment(environment);
        program.start(QStringLiteral(ORVANE_PROGRAM), {});
        QVERIFY(program.waitForStarted());
        // The expectation is worked out in this process, so test and program must share the value
        // of XSLT_AVAILABLE and get the same answer from webengine_available().
        QByteArray expected =
            QByteArray::fromStdString(startup_notices(XSLT_AVAILABLE, webengine_available()));
#ifdef Q_OS_WIN
        // Into a pipe a Windows program writes the system's ANSI code page, with CR LF.
        expected = QString::fromUtf8(expected)
                       .replace(QStringLiteral("\n"), QStringLiteral("\r\n"))
                       .toLocal8Bit();
#endif
        QByteArray output;
        QElapsedTimer timer;
        timer.start();
        // Output can arrive in pieces, so reading goes on until enough bytes are there or ten
        // seconds have passed. When nothing is expected the loop is skipped and the short wait
        // below does the checking.
        while (output.size() < expected.size() && timer.elapsed() < 10000) {
            program.waitForReadyRead(200);
            output += program.readAllStandardOutput();
        }
        program.waitForReadyRead(300);  // nothing more may follow
        output += program.readAllStandardOutput();
        // The program stays open with its window, so it is ended here, before the comparison: a
        // failing QCOMPARE returns at once.
        program.kill();
        program.waitForFinished();
        QCOMPARE(output, expected);
    }

    // The library is only looked for: a file that could never be loaded still counts, and
    // a directory of that name or a file of another major version does not.
    void webengine_library_is_found_without_loading_data() {
        QTest::addColumn<QString>(
            "entry");  // created in the searched directory; "/" marks a directory
        QTest::addColumn<bool>("found");
#if defined(Q_OS_WIN)
        QTest::newRow("the library") << "Qt6WebEngineWidgets.dll" << true;
        QTest::newRow("another module") << "Qt6WebEngineCore.dll" << false;
#elif !defined(Q_OS_MACOS)
        QTest::newRow("the library") << "libQt6WebEngineWidgets.so.6" << true;
        QTest::newRow("another major version") << "libQt6WebEngineWidgets.so.5" << false;
        QTest::newRow("a directory of that name") << "libQt6WebEngineWidgets.so.6/" << false;
        QTest::newRow("another module") << "libQt6WebEngineCore.so.6" << false;
#endif
        // An empty entry creates nothing, so the search must fail. On macOS this is the single
        // row.
        QTest::newRow("nothing") << "" << false;
    }

    void webengine_library_is_found_without_loading() {
        QFETCH(QString, entry);
        QFETCH(bool, found);
        QTemporaryDir empty;
        QTemporaryDir directory;
        if (entry.endsWith(QLatin1Char('/'))) {
            // The trailing slash is just the table's mark: "libQt6WebEngineWidgets.so.6/" creates
            // a directory named "libQt6WebEngineWidgets.so.6".
            QVERIFY(QDir(directory.path()).mkdir(entry.chopped(1)));
        } else if (!entry.isEmpty()) {
            QFile file(directory.filePath(entry));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("not a shared library");
        }
        // The entry lies in the last directory, so the search has to get past an empty name and a
        // directory without any files first.
        const QStringList directories{QString(), empty.path(), directory.path()};
        QCOMPARE(shared_library_present(QStringLiteral("Qt6WebEngineWidgets"), 6, directories),
                 found);
    }

    // The loader's own search variable counts as well, after Qt's directory.
    void library_directories_follow_the_loader() {
        const QStringList directories = library_directories();
        QVERIFY(!directories.isEmpty());
        QCOMPARE(directories.first(), QLibraryInfo::path(QLibraryInfo::LibrariesPath));
#if !defined(Q_OS_WIN)
        const QByteArray saved = qgetenv("LD_LIBRARY_PATH");
        // The doubled colon makes an empty element, which must be dropped: the list expected after
        // Qt's directory has two paths, not three.
        qputenv("LD_LIBRARY_PATH", "/opt/a::/opt/b");
        const QStringList with_variable = library_directories();
        // Written back before the comparison, because a failing QCOMPARE returns and would leave
        // the made-up paths set for later tests.
        qputenv("LD_LIBRARY_PATH", saved);
        QCOMPARE(with_variable.mid(1), (QStringList{"/opt/a", "/opt/b"}));
#endif
    }

    void exit_cleanup_runs_once() {
        int runs = 0;
        // The callback refers to a local variable, so it has to be used up before this test
        // returns. The first run raises the count to 1 and the second must leave it there.
        register_exit_cleanup([&runs] { ++runs; });
        run_exit_cleanup();
        run_exit_cleanup();
        QCOMPARE(runs, 1);
    }
};

// This process needs no GUI application object, as the window opens in the child process.
QTEST_GUILESS_MAIN(StartupTest)
#include "test_startup.moc"
