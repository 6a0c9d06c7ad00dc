#include <QTemporaryDir>
#include <QtTest>

#include "platform/native_path.h"
#include "sources/drop_target.h"
#include "platform/test_support.h"

Q_DECLARE_METATYPE(DropTarget)

// What a dropped path offers, over real file-system entries.
class DropTargetTest : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;

    QString at(const QString& name) const {
        return name.isEmpty() ? QString() : dir_.filePath(name);
    }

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
        QVERIFY(QFile::link(at(QStringLiteral("docs")), at(QStringLiteral("link-to-docs"))));
        QVERIFY(QFile::link(at(QStringLiteral("a.zip")), at(QStringLiteral("link.zip"))));
        QVERIFY(QFile::link(at(QStringLiteral("d.xml")), at(QStringLiteral("xml-link.zip"))));
        QVERIFY(QFile::link(at(QStringLiteral("gone.zip")), at(QStringLiteral("dangling.zip"))));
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
        QCOMPARE(classify_drop_path(at(name)), target);
    }
};

QTEST_GUILESS_MAIN(DropTargetTest)
#include "test_drop_target.moc"
