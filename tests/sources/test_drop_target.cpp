/*
 * Builds one scratch folder of real entries before the first test and checks classify_drop_path
 * against them. initTestCase makes the directories, the empty files, the links of links_ and,
 * outside Windows, a named pipe. The rows of classification_data refer to these entries by bare
 * name, and classification turns each name into a path with at and compares the answer. The rows
 * share the folder and leave it unchanged, so a new row needs its entry made in initTestCase
 * unless it stands for a missing one.
 */
#include <QTemporaryDir>
#include <QtTest>

#include "platform/native_path.h"
#include "sources/drop_target.h"
#include "platform/test_support.h"
#include "tests/support/wine.h"

// Lets QTest carry DropTarget values in a column of the data table.
Q_DECLARE_METATYPE(DropTarget)

// What a dropped path offers, over real file-system entries.
class DropTargetTest : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;
    // The symbolic links among the entries, with their targets.
    const QMap<QString, QString> links_ = {{"link-to-docs", "docs"},
                                           {"link.zip", "a.zip"},
                                           {"xml-link.zip", "d.xml"},
                                           {"dangling.zip", "gone.zip"}};

    // An empty name must give a null path: QTemporaryDir::filePath answers an empty name with the
    // folder itself, which would count as a dropped folder.
    QString at(const QString& name) const {
        return name.isEmpty() ? QString() : dir_.filePath(name);
    }

    // The file stays empty, yet the rows for a.zip and B.ZIP expect an archive, so the content has
    // no part in the answer.
    void make_file(const QString& name) {
        QFile file(at(name));
        QVERIFY(file.open(QIODevice::WriteOnly));
    }

private slots:
    void initTestCase() {
        QVERIFY(QDir().mkdir(at(QStringLiteral("docs"))));
        QVERIFY(QDir().mkdir(at(QStringLiteral("x.zip"))));
        for (const char* name :
             {"a.zip", "B.ZIP", "c.Zip", ".zip", "d.xml", "zip", "e.zip.txt", "f."}) {
            make_file(QString::fromLatin1(name));
        }
        // The key is the link and the value its target, so the target is passed first. gone.zip is
        // never made, which leaves dangling.zip pointing to nothing.
        for (auto it = links_.cbegin(); it != links_.cend(); ++it) {
            QVERIFY(platform::test_support::make_symbolic_link(
                encode_native_path(at(it.value())).toStdString(),
                encode_native_path(at(it.key())).toStdString()));
        }
#ifndef Q_OS_WIN
        QVERIFY(platform::test_support::make_named_pipe(
            encode_native_path(at(QStringLiteral("pipe.zip"))).constData()));
#endif
    }

    void classification_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<DropTarget>("target");
        QTest::newRow("folder") << "docs" << DropTarget::Folder;
        QTest::newRow("folder named like an archive") << "x.zip" << DropTarget::Folder;
        QTest::newRow("link to a folder") << "link-to-docs" << DropTarget::Folder;
        QTest::newRow("archive") << "a.zip" << DropTarget::Archive;
        QTest::newRow("capital suffix") << "B.ZIP" << DropTarget::Archive;
        QTest::newRow("mixed case suffix") << "c.Zip" << DropTarget::Archive;
        QTest::newRow("link to an archive") << "link.zip" << DropTarget::Archive;
        // The link's own name counts, as it is what was dropped.
        QTest::newRow("link named like an archive") << "xml-link.zip" << DropTarget::Archive;
        QTest::newRow("name that is only the suffix") << ".zip" << DropTarget::Refused;
        QTest::newRow("xml file") << "d.xml" << DropTarget::Refused;
        QTest::newRow("no suffix") << "zip" << DropTarget::Refused;
        QTest::newRow("zip inside the name") << "e.zip.txt" << DropTarget::Refused;
        QTest::newRow("dot at the end") << "f." << DropTarget::Refused;
        QTest::newRow("dangling link") << "dangling.zip" << DropTarget::Refused;
#ifndef Q_OS_WIN  // Windows has no named pipes among files.
        QTest::newRow("named pipe") << "pipe.zip" << DropTarget::Refused;
#endif
        QTest::newRow("missing") << "missing.zip" << DropTarget::Refused;
        QTest::newRow("no local path") << "" << DropTarget::Refused;
    }

    void classification() {
        QFETCH(QString, name);
        QFETCH(DropTarget, target);
        // Only the rows that name a link depend on symbolic links; the others still run under
        // Wine.
        if (links_.contains(name)) {
            QSKIP_UNDER_WINE(WINE_SYMBOLIC_LINKS);
        }
        QCOMPARE(classify_drop_path(at(name)), target);
    }
};

QTEST_GUILESS_MAIN(DropTargetTest)
#include "test_drop_target.moc"
