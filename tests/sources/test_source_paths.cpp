#include <QtTest>

#include "sources/source_label.h"
#include "sources/member_path.h"

Q_DECLARE_METATYPE(PathRules)

// The two path rules of the sources that differ by platform, both checked here for Linux
// and for Windows.
class SourcePathsTest : public QObject {
    Q_OBJECT

private slots:
    void member_path_data() {
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<PathRules>("rules");
        QTest::addColumn<QString>("expected");  // components joined with "/"
        QTest::addColumn<bool>("is_directory");

        const auto posix = PathRules::Posix;
        const auto windows = PathRules::Windows;
        QTest::newRow("plain") << QByteArray("docs/a.xml") << posix << "docs/a.xml" << false;
        QTest::newRow("directory") << QByteArray("docs/sub/") << posix << "docs/sub" << true;
        QTest::newRow("parent components") << QByteArray("../../x") << posix << "x" << false;
        QTest::newRow("parents in the middle")
            << QByteArray("a/../../b/../c") << posix << "a/b/c" << false;
        QTest::newRow("absolute") << QByteArray("/abs") << posix << "abs" << false;
        QTest::newRow("absolute deep")
            << QByteArray("//etc/./cron.d/x") << posix << "etc/cron.d/x" << false;
        QTest::newRow("drive prefix")
            << QByteArray("C:/Windows/x") << posix << "Windows/x" << false;
        QTest::newRow("drive-relative") << QByteArray("c:x") << posix << "x" << false;
        QTest::newRow("digit is no drive") << QByteArray("1:x") << posix << "1:x" << false;
        QTest::newRow("only the first drive") << QByteArray("C:/D:/x") << posix << "D:/x" << false;
        QTest::newRow("backslash is a character")
            << QByteArray("..\\..\\x") << posix << "..\\..\\x" << false;
        QTest::newRow("kept characters")
            << QByteArray("a<b>|\"?*.txt.") << posix << "a<b>|\"?*.txt." << false;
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
        QTest::newRow("win seven characters")
            << QByteArray("1:2<3>4|5\"6?7*8") << windows << "1_2_3_4_5_6_7_8" << false;
        QTest::newRow("win trailing dots")
            << QByteArray("dir.../x.") << windows << "dir/x" << false;
        QTest::newRow("win dots only") << QByteArray("a/.../b") << windows << "a/b" << false;
        QTest::newRow("win inner dots kept")
            << QByteArray("a.b..c") << windows << "a.b..c" << false;
        QTest::newRow("win directory") << QByteArray("d./") << windows << "d" << true;
        QTest::newRow("win backslash ending is no directory")
            << QByteArray("d\\") << windows << "d" << false;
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
            QVERIFY(!component.empty());
            components << QString::fromStdString(component);
        }
        QCOMPARE(components.join(QLatin1Char('/')), expected);
        QCOMPARE(path.is_directory, is_directory);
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
        QTest::newRow("backslash is a character") << "/a\\b\\" << posix << "/a\\b\\";
        QTest::newRow("win forward slashes")
            << "C:/Users/u/docs" << windows << "C:\\Users\\u\\docs";
        QTest::newRow("win trailing") << "C:/Users/u/" << windows << "C:\\Users\\u";
        QTest::newRow("win drive root") << "C:/" << windows << "C:\\";
        QTest::newRow("win drive root native") << "D:\\" << windows << "D:\\";
        QTest::newRow("win drive root doubled") << "C:\\\\" << windows << "C:\\";
        QTest::newRow("win share") << "//server/share/" << windows << "\\\\server\\share";
        QTest::newRow("win drive only") << "D:" << windows << "D:";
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
        QCOMPARE(archive_label("請求書\u202Epiz.zip"), std::string("ZIP: 請求書⟨U+202E⟩piz.zip"));
    }
};

QTEST_GUILESS_MAIN(SourcePathsTest)
#include "test_source_paths.moc"
