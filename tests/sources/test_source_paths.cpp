/*
 * Checks pure text rules: how a member name from an archive becomes path components, how a whole
 * list of names is planned together, and how a folder or archive name is shown to the user. The
 * table slots give their rows an explicit PathRules value, so the rules of both platforms run on
 * whichever system builds the test. The slot paired with a table runs once per row, fetches the
 * columns by name and compares the result of one call. No case touches the file system, and no
 * state passes between rows.
 */
#include <QtTest>

#include "sources/source_label.h"
#include "sources/member_path.h"

// Makes the enum a metatype, so that it can be the type of a test data column and be fetched again
// with QFETCH.
Q_DECLARE_METATYPE(PathRules)

// The two path rules of the sources that differ by platform, both checked here for Linux
// and for Windows.
class SourcePathsTest : public QObject {
    Q_OBJECT

private slots:
    // QtTest pairs this table with member_path() by the _data ending and fills it before the first
    // row runs.
    void member_path_data() {
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<PathRules>("rules");
        QTest::addColumn<QString>("expected");  // components joined with "/"
        QTest::addColumn<bool>("is_directory");

        const auto posix = PathRules::Posix;
        const auto windows = PathRules::Windows;
        QTest::newRow("plain") << QByteArray("docs/a.xml") << posix << "docs/a.xml" << false;
        QTest::newRow("directory") << QByteArray("docs/sub/") << posix << "docs/sub" << true;
        // Parent components are dropped, not resolved against the component before them:
        // "a/../../b/../c" in the next row gives a/b/c, with a and b both kept.
        QTest::newRow("parent components") << QByteArray("../../x") << posix << "x" << false;
        QTest::newRow("parents in the middle")
            << QByteArray("a/../../b/../c") << posix << "a/b/c" << false;
        QTest::newRow("absolute") << QByteArray("/abs") << posix << "abs" << false;
        QTest::newRow("absolute deep")
            << QByteArray("//etc/./cron.d/x") << posix << "etc/cron.d/x" << false;
        // A drive prefix is one letter and a colon, with or without a separator after it, and is
        // cut once. So "C:/D:/x" keeps "D:/x", and "1:x" stays whole.
        QTest::newRow("drive prefix")
            << QByteArray("C:/Windows/x") << posix << "Windows/x" << false;
        QTest::newRow("drive-relative") << QByteArray("c:x") << posix << "x" << false;
        QTest::newRow("digit is no drive") << QByteArray("1:x") << posix << "1:x" << false;
        QTest::newRow("only the first drive") << QByteArray("C:/D:/x") << posix << "D:/x" << false;
        QTest::newRow("backslash separates as Windows tools write it")
            << QByteArray("..\\..\\通知書\\doc.xml") << posix << "通知書/doc.xml" << false;
        QTest::newRow("backslash ending is a directory")
            << QByteArray("d\\") << posix << "d" << true;
        QTest::newRow("reserved names are a Windows matter")
            << QByteArray("aux/con.txt") << posix << "aux/con.txt" << false;
        QTest::newRow("kept characters")
            << QByteArray("a<b>|\"?*.txt.") << posix << "a<b>|\"?*.txt." << false;
        // A name may leave no component at all. The directory flag still follows a separator at
        // the end, so "/" and "../" count as directories while "" and "." do not.
        QTest::newRow("empty") << QByteArray("") << posix << "" << false;
        QTest::newRow("root directory") << QByteArray("/") << posix << "" << true;
        QTest::newRow("parent directory") << QByteArray("../") << posix << "" << true;
        QTest::newRow("dot") << QByteArray(".") << posix << "" << false;

        QTest::newRow("win backslash parents")
            << QByteArray("..\\..\\x") << windows << "x" << false;
        QTest::newRow("win mixed separators")
            << QByteArray("a\\b/c") << windows << "a/b/c" << false;
        QTest::newRow("win drive")
            << QByteArray("C:\\Windows\\x") << windows << "Windows/x" << false;
        QTest::newRow("win share")
            << QByteArray("\\\\server\\share\\x") << windows << "server/share/x" << false;
        // Each of the seven characters becomes one underscore. The leading "1:" is not cut as a
        // drive, because 1 is no letter.
        QTest::newRow("win seven characters")
            << QByteArray("1:2<3>4|5\"6?7*8") << windows << "1_2_3_4_5_6_7_8" << false;
        QTest::newRow("win trailing dots")
            << QByteArray("dir.../x.") << windows << "dir/x" << false;
        // Stripping the trailing dots of "..." leaves nothing, so the component is dropped instead
        // of being kept empty.
        QTest::newRow("win dots only") << QByteArray("a/.../b") << windows << "a/b" << false;
        QTest::newRow("win inner dots kept")
            << QByteArray("a.b..c") << windows << "a.b..c" << false;
        QTest::newRow("win directory") << QByteArray("d./") << windows << "d" << true;
        QTest::newRow("win backslash ending is a directory")
            << QByteArray("d\\") << windows << "d" << true;
        QTest::newRow("win trailing spaces")
            << QByteArray("dir . /x ") << windows << "dir/x" << false;
        // The underscore goes before the first dot, not the last: nul.tar.gz becomes nul_.tar.gz.
        // Letter case does not matter, and the rule applies to folders as well as to the last
        // component.
        QTest::newRow("win reserved device names")
            << QByteArray("aux/CON.txt/nul.tar.gz/com1/LPT9.xml") << windows
            << "aux_/CON_.txt/nul_.tar.gz/com1_/LPT9_.xml" << false;
        QTest::newRow("win names that only begin like devices")
            << QByteArray("auxiliary/com0/com10/console.xml") << windows
            << "auxiliary/com0/com10/console.xml" << false;
        QTest::newRow("win drive only") << QByteArray("C:") << windows << "" << false;
    }

    void member_path() {
        QFETCH(QByteArray, name);
        QFETCH(PathRules, rules);
        QFETCH(QString, expected);
        QFETCH(bool, is_directory);
        const MemberPath path = safe_member_path(name.toStdString(), rules);
        QStringList components;
        for (const auto& component : path.components) {
            // The joined text cannot tell one empty component from none, as both give "", so
            // emptiness is checked here.
            QVERIFY(!component.empty());
            components << QString::fromStdString(component);
        }
        QCOMPARE(components.join(QLatin1Char('/')), expected);
        QCOMPARE(path.is_directory, is_directory);
    }

    // Each name's place, "-" for a member not written, "*" after one renamed.
    void member_plan_data() {
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<PathRules>("rules");
        QTest::addColumn<QStringList>("planned");
        const auto posix = PathRules::Posix;
        const auto windows = PathRules::Windows;
        // The same letter spelled as a base character with a combining mark, and as one code
        // point. The plan writes the second form.
        const QString nfd_de = QStringLiteral("\u30C6\u3099");  // デ as テ + ゛
        const QString nfc_de = QStringLiteral("\u30C7");
        // Composing a name does not count as renaming, so the first place carries no star. The
        // last member goes because the file it belongs to lies in the same folder; in the next row
        // a/._b.xml stays, since b.xml lies elsewhere.
        QTest::newRow("macOS: NFD written as NFC, AppleDouble data left out")
            << QStringList{nfd_de + "ータ/通知.xml", "__MACOSX/",
                           "__MACOSX/" + nfd_de + "ータ/._通知.xml", nfd_de + "ータ/._通知.xml"}
            << posix << QStringList{nfc_de + "ータ/通知.xml", "-", "-", "-"};
        QTest::newRow("a ._ name without its twin is a file of its own")
            << QStringList{"._only.xml", "a/._b.xml", "b.xml"} << posix
            << QStringList{"._only.xml", "a/._b.xml", "b.xml"};
        QTest::newRow("NFC and NFD twins: both kept, the later numbered")
            << QStringList{"b_" + nfc_de + ".xml", "b_" + nfd_de + ".xml"} << posix
            << QStringList{"b_" + nfc_de + ".xml", "b_" + nfc_de + " (2).xml*"};
        // Whether two members are one file is decided on the spelling before composing. The third
        // repeats the second's spelling and shares its numbered place; the fourth equals the first
        // once "./" is dropped.
        QTest::newRow("one name given twice is one file, the later member's")
            << QStringList{"b_" + nfc_de + ".xml", "b_" + nfd_de + ".xml", "b_" + nfd_de + ".xml",
                           "./b_" + nfc_de + ".xml"}
            << posix
            << QStringList{"b_" + nfc_de + ".xml", "b_" + nfc_de + " (2).xml*",
                           "b_" + nfc_de + " (2).xml*", "b_" + nfc_de + ".xml"};
        QTest::newRow("letter case: twins on Windows, two files elsewhere")
            << QStringList{"UPPER.xml", "upper.xml"} << windows
            << QStringList{"UPPER.xml", "upper (2).xml*"};
        QTest::newRow("letter case on POSIX") << QStringList{"UPPER.xml", "upper.xml"} << posix
                                              << QStringList{"UPPER.xml", "upper.xml"};
        // Only files are numbered apart. Folders that differ in letter case merge on Windows, and
        // D/b.xml keeps its own spelling.
        QTest::newRow("a folder twice is one folder")
            << QStringList{"d/", "d/a.xml", "D/b.xml"} << windows
            << QStringList{"d", "d/a.xml", "D/b.xml"};
        // The number has to be free among the other members too: (2) belongs to the second member,
        // so the third gets (3).
        QTest::newRow("a number taken already")
            << QStringList{"A.xml", "a (2).xml", "a.xml"} << windows
            << QStringList{"A.xml", "a (2).xml", "a (3).xml*"};
        QTest::newRow("Windows: device names and forbidden characters made safe")
            << QStringList{"aux/a.xml", "con.txt", "a?b.xml", "ok.xml"} << windows
            << QStringList{"aux_/a.xml*", "con_.txt*", "a_b.xml*", "ok.xml"};
        QTest::newRow("dropped separators and dots rename nothing")
            << QStringList{"../d//./a.xml", "d\\b.xml", "/c.xml"} << posix
            << QStringList{"d/a.xml", "d/b.xml", "c.xml"};
        QTest::newRow("no extension")
            << QStringList{"README", "readme"} << windows << QStringList{"README", "readme (2)*"};
        // The plan answers index for index, so an undecodable name still takes up an entry.
        QTest::newRow("a name that cannot be decoded keeps its place")
            << QStringList{"A.xml", "?", "a.xml"} << windows
            << QStringList{"A.xml", "-", "a (2).xml*"};
        const QString kanji100 = QString(100, QChar(0x7533));  // 申: 300 bytes in UTF-8
        // The limit is 255 bytes: 83 characters of 3 bytes plus ".xml" make 253, and an 84th would
        // make 256.
        QTest::newRow("too long for Linux: shortened, extension kept")
            << QStringList{kanji100 + ".xml"} << posix
            << QStringList{QString(83, QChar(0x7533)) + ".xml*"};
        QTest::newRow("100 kanji fit Windows")
            << QStringList{kanji100 + ".xml"} << windows << QStringList{kanji100 + ".xml"};
        // Cutting makes both names equal, and the number needs room as well: 82 × 3 + 4 + 4 = 254,
        // while 83 characters would give 257.
        QTest::newRow("shortened twins stay apart")
            << QStringList{kanji100 + "a.xml", kanji100 + "b.xml"} << posix
            << QStringList{QString(83, QChar(0x7533)) + ".xml*",
                           QString(82, QChar(0x7533)) + " (2).xml*"};
    }
    void member_plan() {
        QFETCH(QStringList, names);
        QFETCH(PathRules, rules);
        QFETCH(QStringList, planned);
        std::vector<std::optional<std::string>> decoded;
        for (const QString& name : names) {
            // Only a name that is exactly "?" stands for one that could not be decoded; "a?b.xml"
            // is an ordinary name.
            decoded.push_back(name == "?" ? std::nullopt : std::optional(name.toStdString()));
        }
        QStringList places;
        for (const auto& member : plan_member_paths(decoded, rules)) {
            if (!member) {
                places << QStringLiteral("-");
                continue;
            }
            QStringList components;
            for (const std::string& component : member->path.components) {
                const QString text = QString::fromStdString(component);
                // The limit is counted in UTF-16 units under Windows rules and in UTF-8 bytes
                // otherwise, and holds for each component, not for the whole path.
                QVERIFY((rules == PathRules::Windows ? text.size() : text.toUtf8().size()) <= 255);
                components << QString::fromStdString(component);
            }
            places << components.join('/') + (member->renamed ? "*" : "");
        }
        QCOMPARE(places, planned);
    }

    void folder_notation_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<PathRules>("rules");
        QTest::addColumn<QString>("shown");

        const auto posix = PathRules::Posix;
        const auto windows = PathRules::Windows;
        QTest::newRow("plain") << "/home/u/docs" << posix << "/home/u/docs";
        QTest::newRow("trailing separator") << "/home/u/docs/" << posix << "/home/u/docs";
        QTest::newRow("several trailing") << "/home/u//" << posix << "/home/u";
        QTest::newRow("root") << "/" << posix << "/";
        QTest::newRow("double root") << "//" << posix << "/";
        // Under POSIX rules a backslash is part of the name, so even one at the end stays.
        QTest::newRow("backslash is a character") << "/a\\b\\" << posix << "/a\\b\\";
        QTest::newRow("win forward slashes")
            << "C:/Users/u/docs" << windows << "C:\\Users\\u\\docs";
        QTest::newRow("win trailing") << "C:/Users/u/" << windows << "C:\\Users\\u";
        // A root keeps its separator, because "C:" alone means the current directory on that drive
        // and not its root.
        QTest::newRow("win drive root") << "C:/" << windows << "C:\\";
        QTest::newRow("win drive root native") << "D:\\" << windows << "D:\\";
        QTest::newRow("win drive root doubled") << "C:\\\\" << windows << "C:\\";
        QTest::newRow("win share") << "//server/share/" << windows << "\\\\server\\share";
        QTest::newRow("win drive only") << "D:" << windows << "D:";
        // Control characters are spelled out as code points, so that an override cannot reorder
        // the path shown and a line break cannot split it.
        QTest::newRow("override and line break shown")
            << QStringLiteral("/home/u/a\u202Efdp\nx/") << posix
            << QStringLiteral("/home/u/a⟨U+202E⟩fdp⟨U+000A⟩x");
    }

    void folder_notation() {
        QFETCH(QString, path);
        QFETCH(PathRules, rules);
        QFETCH(QString, shown);
        QCOMPARE(folder_display_path(path, rules), shown);
    }

    void archive_label_shows_hidden_controls() {
        // The result is UTF-8 text with the "ZIP: " prefix; the override is replaced by its code
        // point in brackets.
        QCOMPARE(archive_label("請求書\u202Epiz.zip"), std::string("ZIP: 請求書⟨U+202E⟩piz.zip"));
    }
};

// A QCoreApplication is enough, as no case makes a widget. The moc output has to be included below
// because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(SourcePathsTest)
#include "test_source_paths.moc"
