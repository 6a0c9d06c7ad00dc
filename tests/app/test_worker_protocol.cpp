// The lines the window and its worker exchange, and the worker mode of the real program.
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include "base/message_line.h"
#include "platform/files.h"
#include "platform/native_path.h"
#include "platform/worker_frames.h"
#include "platform/worker_pool.h"
#include "requests/worker_messages.h"

// Test data columns can hold only types known to Qt's meta-type system, so addColumn and QFETCH
// need both message types declared here, before their first use in a column.
Q_DECLARE_METATYPE(request::Any)
Q_DECLARE_METATYPE(reply::Any)

class WorkerProtocolTest : public QObject {
    Q_OBJECT

private slots:
    void words_pass_unchanged_data() {
        QTest::addColumn<QByteArray>("word");
        QTest::newRow("plain") << QByteArray("preview");
        QTest::newRow("path with spaces") << QByteArray("/tmp/a b/c d.xml");
        QTest::newRow("percent signs") << QByteArray("100%25%");
        QTest::newRow("line breaks and tabs") << QByteArray("a\nb\r\tc");
        QTest::newRow("Japanese") << QByteArray("/公文書/申請書.xml");
        QTest::newRow("not UTF-8") << QByteArray("/\xff\xfe\x80.xml");
        // The length is given because the constructor without one stops at the first NUL and would
        // leave only "a".
        QTest::newRow("NUL byte") << QByteArray("a\0b", 3);
        // An empty word still has to hold its place in the line, or the words after it would move
        // up by one.
        QTest::newRow("empty") << QByteArray();
        // An int counts the bytes because a one-byte counter could not reach 256 and the loop
        // would not end.
        QByteArray every_byte;
        for (int byte = 0; byte < 256; ++byte) {
            every_byte += static_cast<char>(byte);
        }
        QTest::newRow("every byte") << every_byte;
    }
    // Puts the word between two known ones in a file reply, so a word that splits, vanishes or
    // swallows its neighbour shows up in the counts or in the final comparison.
    void words_pass_unchanged() {
        QFETCH(QByteArray, word);
        const std::string bytes = word.toStdString();
        const std::string line = reply::line_of(reply::File{"1", bytes, "end"});
        QVERIFY(line.ends_with('\n'));
        // The one line break is the terminator. A break inside the word, as in "a\nb\r\tc", has to
        // travel in escaped form, or a reader taking line by line would cut the message in two.
        QCOMPARE(std::count(line.begin(), line.end(), '\n'), 1);
        // Four words need exactly three separators. With its spaces left raw, "/tmp/a b/c d.xml"
        // would bring the count to five.
        QCOMPARE(std::count(line.begin(), line.end(), ' '), 3);
        // The parser takes a line without its terminator, so the last byte is cut off here and in
        // the read-back tests below.
        const auto words = parse_message_line(std::string_view(line).substr(0, line.size() - 1));
        QVERIFY(words.has_value());
        QCOMPARE(*words, (std::vector<std::string>{"file", "1", bytes, "end"}));
    }

    // Every request and reply reads back as it was sent, optional words present or not.
    void requests_read_back_data() {
        QTest::addColumn<request::Any>("sent");
        QTest::newRow("preview into a page")
            << request::Any{request::PreviewPage{"/a b/申請書.xml", true, "/a b", "/tmp/p 1.html"}};
        // With no output path the optional word is absent, and it has to come back as nullopt
        // rather than as an empty string.
        QTest::newRow("preview sent back")
            << request::Any{request::PreviewPage{"c.xml", false, "/", std::nullopt}};
        // The password holds a space, which separates words, and a percent sign, which starts an
        // escape. Both must survive the trip.
        QTest::newRow("extract with a password")
            << request::Any{request::Extraction{"/a.zip", "/d", "pass word%"}};
        // The empty password is the other edge of the same field: it must read back as a valid
        // request with an empty string.
        QTest::newRow("extract") << request::Any{request::Extraction{"/a.zip", "/d", ""}};
        QTest::newRow("load") << request::Any{request::Load{"/公文書"}};
        QTest::newRow("copy") << request::Any{request::ExportCopy{"/in/a.png", "/out", "a.png"}};
        QTest::newRow("page") << request::Any{
            request::ExportPage{"/in/a.xml", "/in", "/out", "a.html", true}};
        QTest::newRow("pdf") << request::Any{
            request::Pdf{"/out", "a.html", "a.pdf", "/usr/bin/chromium", "/tmp/w", 120000}};
    }
    // Checks line_of and parse against each other only, so the exact spelling of a request is
    // pinned by the literal lines in the refusal tests and in program_serves_one_request.
    void requests_read_back() {
        QFETCH(request::Any, sent);
        const std::string line = request::line_of(sent);
        QVERIFY(line.ends_with('\n'));
        QVERIFY(request::parse(std::string_view(line).substr(0, line.size() - 1)) == sent);
    }

    void replies_read_back_data() {
        QTest::addColumn<reply::Any>("sent");
        QTest::newRow("progress") << reply::Any{reply::Progress{17, 4096}};
        QTest::newRow("found") << reply::Any{reply::Found{0}};
        QTest::newRow("file with a stylesheet")
            << reply::Any{reply::File{"/d/a.xml", "a.xml", "/d/s.xsl"}};
        // The label holds a space and characters outside ASCII, while the stylesheet is absent.
        // The label must stay one word and not spill into the optional third one.
        QTest::newRow("file") << reply::Any{
            reply::File{"/d/a.xml", "a.xml （なし）", std::nullopt}};
        QTest::newRow("renamed") << reply::Any{reply::Renamed{"x/a_1.xml", "x/a?.xml"}};
        QTest::newRow("failed") << reply::Any{reply::Failed{"ZIPファイルを開けません: x"}};
        // Done carries no words, so its line is the kind alone. The refusal test below sends the
        // same kind with a word added.
        QTest::newRow("done") << reply::Any{reply::Done{}};
    }
    void replies_read_back() {
        QFETCH(reply::Any, sent);
        const std::string line = reply::line_of(sent);
        QVERIFY(line.ends_with('\n'));
        QVERIFY(reply::parse(std::string_view(line).substr(0, line.size() - 1)) == sent);
    }

    // A line of the right kind with the wrong words is no message at all.
    void wrong_words_are_refused_data() {
        QTest::addColumn<QByteArray>("line");
        // Two words follow the kind, where the shortest preview sent above has three: path, flag
        // and root.
        QTest::newRow("preview without its root") << QByteArray("preview a.xml 1");
        QTest::newRow("extract with a word too many") << QByteArray("extract a.zip d p q");
        // All six words are there and only the last one is wrong, so the refusal has to come from
        // reading the number and not from counting words.
        QTest::newRow("pdf timeout not a number") << QByteArray("pdf o a.html a.pdf b w ten");
        // The words after the kind would fit a preview, which leaves the unknown kind as the only
        // ground for refusal.
        QTest::newRow("unknown kind") << QByteArray("render a.xml 1 /");
        QTest::newRow("empty line") << QByteArray("");
        QTest::newRow("progress without its total") << QByteArray("progress 1");
        QTest::newRow("found with a sign only") << QByteArray("found -");
        QTest::newRow("done with a word") << QByteArray("done now");
    }
    // Each line goes to both parsers. A request line must be refused by the reply parser too,
    // since its kind is no reply, and the other way round.
    void wrong_words_are_refused() {
        QFETCH(QByteArray, line);
        QVERIFY(!request::parse(line.toStdString()));
        QVERIFY(!reply::parse(line.toStdString()));
    }

    // These lines fail one level lower than those above, while the words are being split and
    // unescaped, before their kind or number matters.
    void malformed_lines_are_refused_data() {
        QTest::addColumn<QByteArray>("line");
        QTest::newRow("percent at the end") << QByteArray("failed abc%");
        QTest::newRow("one hex digit") << QByteArray("failed %4");
        QTest::newRow("not hex") << QByteArray("failed %G0");
        // Escapes have a single spelling with capital digits. This is stricter than
        // percent_decoded in the path rules, which takes lower-case digits as well.
        QTest::newRow("lower-case hex") << QByteArray("failed %e3");
        QTest::newRow("raw control byte") << QByteArray("failed a\tb");
        // The three bytes are valid UTF-8 for one character, yet they may appear in a line only as
        // %E3%81%82.
        QTest::newRow("raw byte above ASCII") << QByteArray("failed \xe3\x81\x82");
    }
    void malformed_lines_are_refused() {
        QFETCH(QByteArray, line);
        QCOMPARE(parse_message_line(line.toStdString()), std::nullopt);
    }

    // The program started in worker mode serves one request framed on standard input, its
    // reply lines coming framed on standard output.
    void program_serves_one_request_data() {
        QTest::addColumn<QString>("request");  // FOLDER stands for a folder with two XML files
        QTest::addColumn<QStringList>(
            "answer");  // how many counts come first depends on the time taken: the last one shows
        // The label's suffix is encoded by the same function the program's lines are held to. Its
        // leading space becomes an escape, so trimmed() takes off only the line break and the
        // suffix stays joined to "a.xml" as one word.
        const QString marker =
            QString::fromStdString(message_line({" （スタイルシートがありません）"})).trimmed();
        // The folder holds three files but the count is 2, as s.xsl is not a document. a.xml names
        // no stylesheet, so its label carries the marker and there is no third word; b.xml names
        // s.xsl and gets its path.
        QTest::newRow("load") << "load FOLDER"
                              << QStringList{"found 2", "file FOLDER/a.xml a.xml" + marker,
                                             "file FOLDER/b.xml b.xml FOLDER/s.xsl", "done"};
        // A folder that does not exist counts as an empty one: the answer is a zero count and
        // "done", not "failed".
        QTest::newRow("load of a missing folder")
            << "load FOLDER/missing" << QStringList{"found 0", "done"};
        // The system's own words for a missing file ("No such file or directory" on Linux).
        const std::string missing_zip =
            "missing-" + std::to_string(QCoreApplication::applicationPid()) + ".zip";
        // Opening a name that should not exist yields the system's own message, whatever its
        // language. The process id in the name keeps it from meeting a real file.
        const std::string missing_file =
            platform::OpenFile::open_for_reading(missing_zip).failure();
        // The request has no password word and is still accepted, since the answer is about
        // opening the archive and not about an unreadable request. A "failed" line ends the answer
        // with no "done" after it.
        QTest::newRow("extract of a missing archive")
            << "extract FOLDER/missing.zip FOLDER"
            << QStringList{"failed " +
                           QString::fromStdString(
                               message_line({"ZIPファイルを開けません: " + missing_file}))
                               .trimmed()};
        QTest::newRow("unknown request")
            << "print FOLDER"
            << QStringList{
                   "failed " +
                   QString::fromStdString(message_line({"作業の依頼を読み取れません"})).trimmed()};
        // The kind is known here but words are lacking, and the answer is the same as for an
        // unknown kind.
        QTest::newRow("too few words")
            << "preview FOLDER/a.xml"
            << QStringList{
                   "failed " +
                   QString::fromStdString(message_line({"作業の依頼を読み取れません"})).trimmed()};
    }
    void program_serves_one_request() {
        QFETCH(QString, request);
        QFETCH(QStringList, answer);
        QTemporaryDir folder;
        for (const auto& [name, content] :
             {std::pair{"a.xml", QByteArray("<a/>")},
              std::pair{"b.xml", QByteArray("<?xml-stylesheet href=\"s.xsl\"?><b/>")},
              std::pair{"s.xsl", QByteArray("<s/>")}}) {
            // The file object is destroyed at the end of each turn, which flushes and closes it,
            // so the contents are on disk before the program starts.
            QFile file(folder.filePath(QString::fromLatin1(name)));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(content);
        }
        // The folder in the platform's notation, as the window hands it over; the walk joins
        // names to it with the platform's separator.
        const QString native_folder = QDir::toNativeSeparators(folder.path());
        // The path is encoded as one word, because a temporary folder may have characters in its
        // name that cannot stand raw in a line. trimmed() removes the terminator.
        const QString encoded_folder =
            QString::fromStdString(message_line({encode_native_path(native_folder).toStdString()}))
                .trimmed();
        // The separator goes through the encoder as well, so that the expected text is right even
        // where the platform's separator is a character that lines escape.
        const QString encoded_separator =
            QString::fromStdString(message_line({std::string(1, QDir::separator().toLatin1())}))
                .trimmed();
        // Must come before FOLDER itself is replaced at the end, since "FOLDER/" can no longer be
        // found after that. Only the answers change; the request keeps its plain slash.
        answer.replaceInStrings(QStringLiteral("FOLDER/"),
                                QStringLiteral("FOLDER") + encoded_separator);
        QProcess program;
        // A process environment set by hand replaces the inherited one, so it starts as a copy of
        // the system's. Otherwise the program would run without the variables it needs to find its
        // libraries.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QString::fromLatin1(platform::worker_mode_variable),
                           QString::fromStdString(platform::worker_mode_value(0, 0)));
        program.setProcessEnvironment(environment);
        // Arguments the toolkit would take change nothing in worker mode.
        program.start(QStringLiteral(ORVANE_PROGRAM),
                      {QStringLiteral("-platform"), QStringLiteral("nowhere")});
        const QByteArray line =
            request.replace(QStringLiteral("FOLDER"), encoded_folder).toUtf8() + "\n";
        // The input channel is not closed after these frames. The program therefore has to finish
        // on its own after one request, without waiting for the end of its input.
        program.write(QByteArray::fromStdString(
            platform::worker_frames::message_frame(0, line.toStdString()) +
            platform::worker_frames::control_frame()));
        QVERIFY(program.waitForFinished(30000));
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        // The code is 0 for the "failed" rows too: a refused or failed request is reported in the
        // reply lines and not through the exit code.
        QCOMPARE(program.exitCode(), 0);
        std::string frames = program.readAllStandardOutput().toStdString();
        const std::string replies = platform::worker_frames::take_message_texts(frames);
        // The frames are taken out of the string as they are read, so bytes left over mean a frame
        // cut short or output that is no message.
        QVERIFY(frames.empty());
        QStringList lines = QString::fromStdString(replies).split(QLatin1Char('\n'));
        // Every line ends with a break, so the split leaves one empty item at the end. "found
        // 0\ndone\n" gives "found 0", "done" and "". Anything else there is an unfinished line.
        QCOMPARE(lines.takeLast(), QString());
        // Drops each count that is followed by another one. For "found 0", "found 1", "found 2",
        // "file ..." it checks 0 <= 1 and 1 <= 2 and leaves "found 2" first. The size test keeps
        // lines[1] within the list.
        while (lines.size() > 1 && lines[0].startsWith(QLatin1String("found ")) &&
               lines[1].startsWith(QLatin1String("found "))) {
            // Six characters are skipped because "found " is that long. Counts may repeat but must
            // not go down.
            QVERIFY(lines[0].mid(6).toInt() <= lines[1].mid(6).toInt());
            lines.removeFirst();
        }
        QCOMPARE(lines, answer.replaceInStrings(QStringLiteral("FOLDER"), encoded_folder));
    }
};

// QProcess needs an application object, but no window is opened here, so the core one is enough
// and the test runs without a display.
QTEST_GUILESS_MAIN(WorkerProtocolTest)
#include "test_worker_protocol.moc"
