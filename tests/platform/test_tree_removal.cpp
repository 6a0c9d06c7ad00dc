// Removing a tree: contents first, read-only files and paths past the old length limit
// included, links removed without touching what they lead to.
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <filesystem>
#include <string>

#include "platform/files.h"
#include "platform/test_support.h"
#include "tests/support/file_fixtures.h"
#include "tests/support/wine.h"

Q_DECLARE_METATYPE(platform::OnFailure)

namespace {

void add_both_modes() {
    QTest::addColumn<platform::OnFailure>("on_failure");
    QTest::newRow("stopping at the first failure") << platform::OnFailure::Stop;
    QTest::newRow("going on past failures") << platform::OnFailure::Continue;
}

}  // namespace

class TreeRemovalTest : public QObject {
    Q_OBJECT

private slots:
    // Windows refuses to remove a read-only file until it is made writable.
    void removes_read_only_files_data() { add_both_modes(); }
    void removes_read_only_files() {
        QFETCH(platform::OnFailure, on_failure);
        QTemporaryDir temp;
        const QString root = temp.filePath("tree");
        write_empty_file(root + "/sub/kept-read-only.xml");
        write_empty_file(root + "/read-only.xml");
        for (const QString& file : {root + "/sub/kept-read-only.xml", root + "/read-only.xml"}) {
            QVERIFY(set_permissions(native_path(file), std::filesystem::perms::owner_read));
        }
        platform::remove_tree(native_path(root), on_failure);
        QVERIFY(!QFileInfo::exists(root));
    }

    // 40 levels of 15 characters: past the 260 characters that Windows once allowed a path.
    void removes_a_tree_deeper_than_the_old_path_limit_data() { add_both_modes(); }
    void removes_a_tree_deeper_than_the_old_path_limit() {
        QFETCH(platform::OnFailure, on_failure);
        QTemporaryDir temp;
        const QString root = temp.filePath("tree");
        QString deepest = root;
        for (int level = 0; level < 40; ++level) {
            deepest += QStringLiteral("/level-%1-folder").arg(level, 2, 10, QLatin1Char('0'));
        }
        write_empty_file(deepest + "/leaf.xml");
        QVERIFY(QFileInfo::exists(deepest + "/leaf.xml"));
        platform::remove_tree(native_path(root), on_failure);
        QVERIFY(!QFileInfo::exists(root));
    }

#ifdef Q_OS_WIN
    // A junction is removed as the entry it is; the folder it leads to keeps its files.
    void leaves_what_a_junction_leads_to_data() {
        add_both_modes();
    }
    void leaves_what_a_junction_leads_to() {
        QSKIP_UNDER_WINE(WINE_JUNCTIONS);
        QFETCH(platform::OnFailure, on_failure);
        QTemporaryDir temp;
        write_empty_file(temp.filePath("outside/kept.xml"));
        const QString root = temp.filePath("tree");
        QVERIFY(QDir().mkpath(root));
        QVERIFY(platform::test_support::make_junction(native_path(temp.filePath("outside")),
                                                      native_path(root + "/junction")));
        platform::remove_tree(native_path(root), on_failure);
        QVERIFY(!QFileInfo::exists(root));
        QVERIFY(QFileInfo::exists(temp.filePath("outside/kept.xml")));
    }
#endif
};

QTEST_APPLESS_MAIN(TreeRemovalTest)
#include "test_tree_removal.moc"
