/*
 * Checks how extraction directories are created, swept and removed, inside a temporary directory
 * of each test's own. Before each row init points the environment variable for the temporary
 * directory at a fresh folder, which is how create_extraction_dir and
 * remove_abandoned_extraction_dirs are led there, and cleanup puts the saved value back. The
 * removal tests share one table, so each of them runs once with the function that stops at the
 * first error and once with the one that ignores errors.
 */
#include <QTemporaryDir>
#include <ctime>
#include <QtTest>
#include <filesystem>

#include "platform/native_path.h"
#include "sources/extraction_dir.h"
#include "platform/system.h"
#include "platform/test_support.h"
#include "tests/support/wine.h"
#include "tests/support/file_fixtures.h"
#include "tests/support/temp_variable.h"

namespace {

// The functions under test take native paths as std::string, while the tests build theirs with Qt.
std::string native(const QString& path) {
    return encode_native_path(path).toStdString();
}

// A chain of `depth` nested directories with a file at the bottom.
void make_deep_tree(const QString& root, int depth) {
    // The path is grown as text and made by a single mkpath, which creates each missing level. A
    // depth of 200 adds 400 characters to root.
    QString path = root;
    for (int i = 0; i < depth; ++i) {
        path += QStringLiteral("/d");
    }
    QVERIFY(QDir().mkpath(path));
    QFile file(path + QStringLiteral("/f"));
    QVERIFY(file.open(QIODevice::WriteOnly));
}

}  // namespace

class ExtractionDirTest : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> temp_;
    // The variable's value from before the test, kept for cleanup.
    QByteArray saved_tmpdir_;

private slots:
    void init() {
        saved_tmpdir_ = qgetenv(temp_dir_variable);
        temp_ = std::make_unique<QTemporaryDir>();
        qputenv(temp_dir_variable, encode_native_path(temp_->path()));
    }

    // The variable is put back before the folder is deleted, so it does not name a removed
    // directory in between.
    void cleanup() {
        qputenv(temp_dir_variable, saved_tmpdir_);
        temp_.reset();
    }

    void created_in_the_temporary_directory_for_the_user_only() {
        const auto first = create_extraction_dir();
        // The first directory still exists here, so the second call has to find another name.
        const auto second = create_extraction_dir();
        QVERIFY(first && second);
        QVERIFY(*first != *second);
        for (const auto& path : {*first, *second}) {
            const QFileInfo info(decode_native_path(path.c_str()));
            QCOMPARE(info.absolutePath(), temp_->path());
            QVERIFY(info.fileName().startsWith(QLatin1String("orvane_")));
            // "orvane_" has seven characters, so a longer name shows that something follows the
            // prefix.
            QVERIFY(info.fileName().size() > 7);
            // symlink_status does not follow links, so a link to a directory would fail here.
            QVERIFY(std::filesystem::is_directory(std::filesystem::symlink_status(path)));
            QVERIFY(QDir(info.filePath()).isEmpty());
        }
        // A skip leaves the function, so the access check has a loop of its own at the end and the
        // checks above still count under Wine.
        QSKIP_UNDER_WINE(WINE_ACCESS_LISTS);
        for (const auto& path : {*first, *second}) {
            QVERIFY(platform::test_support::only_the_user_may_use(path));
        }
    }

    void creation_failure_is_described_data() {
        QTest::addColumn<QString>("tmpdir");
        QTest::addColumn<QString>("error");
        QTest::newRow("missing temporary directory") << "missing"
                                                     << "システムの一時フォルダが見つかりません";
#ifdef Q_OS_WIN
        // Windows takes a file where the folder should be as no folder at all.
        QTest::newRow("a file in its place") << "file"
                                             << "システムの一時フォルダが見つかりません";
#else
        QTest::newRow("a file in its place") << "file"
                                             << "Not a directory";
#endif
    }

    // Never anywhere but in the temporary directory, the file system's root least of all.
    void creation_failure_is_described() {
        QFETCH(QString, tmpdir);
        QFETCH(QString, error);
        // Made for both rows, though only one names it; nothing called "missing" is ever created.
        QFile file(temp_->filePath(QStringLiteral("file")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        // Replaces the folder that init set for this row only, as cleanup restores the saved value
        // afterwards.
        qputenv(temp_dir_variable, encode_native_path(temp_->filePath(tmpdir)));
        const auto created = create_extraction_dir();
        QVERIFY(!created);
        QCOMPARE(QString::fromStdString(created.failure()), error);
    }

    // At start, what killed runs left goes: an "orvane_" directory of this user that no
    // process holds and that has not changed for a minute. Everything else stays.
    void abandoned_directories_are_removed_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("removed");
        QTest::newRow("left by a killed run") << "abandoned" << true;
        QTest::newRow("held by this process") << "held" << false;
        QTest::newRow("changed within the minute") << "recent" << false;
        QTest::newRow("not named orvane_") << "other name" << false;
        QTest::newRow("a file named orvane_") << "file" << false;
        QTest::newRow("a link named orvane_ to an abandoned folder") << "link" << false;
    }
    void abandoned_directories_are_removed() {
        QFETCH(QString, kind);
        QFETCH(bool, removed);
        const QDir temp(temp_->path());
        // The other name row differs from the abandoned one only in lacking the prefix, so the
        // prefix alone decides between them.
        QString path = temp.filePath(kind == "other name" ? "kept_1" : "orvane_left");
        if (kind == "held") {
            // This row needs the real creation function, since that is what makes the process hold
            // the directory. One made by hand would be the abandoned case.
            const auto created = create_extraction_dir();
            QVERIFY2(created, created.failure().c_str());
            path = decode_native_path(QByteArray::fromStdString(*created));
        } else if (kind == "file") {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
        } else if (kind == "link") {
            // The target's own name lacks the prefix, so it could only be lost by following the
            // link.
            QVERIFY(temp.mkdir("abandoned_target"));
            QVERIFY(QFile::link(temp.filePath("abandoned_target"), path));
        } else {
            // Shared by the abandoned, recent and other name rows. The file two levels down makes
            // the sweep remove a whole tree and not just an empty directory.
            QVERIFY(temp.mkpath(path + "/inner"));
            QFile file(path + "/inner/member.xml");
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        // This has to follow the creation of the content, as adding an entry renews a directory's
        // modification time. Only the recent row keeps its fresh time; in the other rows that
        // stay, something other than age must protect the entry.
        if (kind != "recent") {
            const QByteArray native = encode_native_path(path);
            QVERIFY(platform::test_support::make_older(native.toStdString(), 3600));
        }
        remove_abandoned_extraction_dirs();
        // exists() follows links and is false for a dangling one, so isSymLink() is asked too: a
        // link that lost its target still counts as present.
        QCOMPARE(QFileInfo(path).exists() || QFileInfo(path).isSymLink(), !removed);
        if (kind == "link") {
            QVERIFY(QFileInfo::exists(temp.filePath("abandoned_target")));
        }
        if (kind == "held") {
            remove_tree_ignoring_errors(encode_native_path(path).toStdString());
        }
    }

    void existence_tests() {
        const QString dir = temp_->filePath(QStringLiteral("dir"));
        const QString link = temp_->filePath(QStringLiteral("link"));
        const QString dangling = temp_->filePath(QStringLiteral("dangling"));
        QVERIFY(QDir().mkdir(dir));
        QVERIFY(QFile::link(dir, link));
        QVERIFY(QFile::link(temp_->filePath(QStringLiteral("gone")), dangling));
        // entry_exists looks at the entry itself and so is true even for a dangling link.
        // directory_exists is false for a link, including one that leads to a real directory.
        QVERIFY(entry_exists(native(dir)) && directory_exists(native(dir)));
        QVERIFY(entry_exists(native(link)) && !directory_exists(native(link)));
        QVERIFY(entry_exists(native(dangling)) && !directory_exists(native(dangling)));
        QVERIFY(!entry_exists(native(temp_->filePath(QStringLiteral("gone")))));
    }

    // QTest takes a slot ending in _data for a table and does not run it as a test. No slot is
    // called removal, so this table serves the _data slots below that call it.
    void removal_data() {
        QTest::addColumn<bool>("stop_at_first_error");
        QTest::newRow("stopping at the first error") << true;
        QTest::newRow("ignoring errors") << false;
    }

#ifndef Q_OS_WIN  // Windows has no limit of open handles to lower.
    // Holding a descriptor per level would run out on a deep tree.
    void removal_of_a_deep_tree_with_few_descriptors_data() {
        removal_data();
    }
    void removal_of_a_deep_tree_with_few_descriptors() {
        QFETCH(bool, stop_at_first_error);
        const QString root = temp_->filePath(QStringLiteral("orvane_deep"));
        make_deep_tree(root, 200);
        {
            // The limit lives for this block only: the tree is built before it and checked after
            // it. With 200 levels against a limit of 16, a removal that keeps one descriptor open
            // per level cannot reach the bottom.
            const platform::test_support::DescriptorLimit limit(16);
            if (stop_at_first_error) {
                remove_tree_stopping_at_first_error(native(root));
            } else {
                remove_tree_ignoring_errors(native(root));
            }
        }
        QVERIFY(!entry_exists(native(root)));
    }
#endif

    void removal_leaves_what_links_point_to_data() {
        removal_data();
    }
    void removal_leaves_what_links_point_to() {
        QFETCH(bool, stop_at_first_error);
        const QString outside = temp_->filePath(QStringLiteral("outside"));
        QVERIFY(QDir().mkdir(outside));
        QFile kept(outside + QStringLiteral("/kept"));
        QVERIFY(kept.open(QIODevice::WriteOnly));
        kept.close();
        const QString root = temp_->filePath(QStringLiteral("orvane_links"));
        QVERIFY(QDir().mkpath(root + QStringLiteral("/sub")));
        // One link leads to a directory and sits in a subfolder, the other leads to a file and
        // sits at the top. Following the first would delete kept from outside the tree.
        QVERIFY(QFile::link(outside, root + QStringLiteral("/sub/to_dir")));
        QVERIFY(QFile::link(outside + QStringLiteral("/kept"), root + QStringLiteral("/to_file")));
        if (stop_at_first_error) {
            remove_tree_stopping_at_first_error(native(root));
        } else {
            remove_tree_ignoring_errors(native(root));
        }
        // The links themselves must be gone with the tree, as only their targets are to survive.
        QVERIFY(!entry_exists(native(root)));
        QVERIFY(QFile::exists(outside + QStringLiteral("/kept")));
    }

    // A directory whose entries cannot be removed: one variant stops there, the other
    // removes everything else.
    void removal_failure_data() {
        removal_data();
    }
    void removal_failure() {
        if (platform::running_as_administrator()) {
            QSKIP("root may remove entries of a read-only directory");
        }
        QFETCH(bool, stop_at_first_error);
        const QString root = temp_->filePath(QStringLiteral("orvane_locked"));
        QVERIFY(QDir().mkpath(root + QStringLiteral("/locked")));
        // The file in locked is what makes the removal fail. An empty locked could still be
        // removed, because that takes write permission on its parent and not on locked itself.
        for (const QString& name : {QStringLiteral("locked/f"), QStringLiteral("a"),
                                    QStringLiteral("b"), QStringLiteral("c")}) {
            QFile file(root + QLatin1Char('/') + name);
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        // Without write permission the directory can still be listed and entered, but no entry can
        // be removed from it.
        QVERIFY(QFile::setPermissions(root + QStringLiteral("/locked"),
                                      QFile::ReadOwner | QFile::ExeOwner));
        if (stop_at_first_error) {
            remove_tree_stopping_at_first_error(native(root));
        } else {
            remove_tree_ignoring_errors(native(root));
        }
        const QStringList left = QDir(root).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
        QVERIFY(left.contains(QStringLiteral("locked")));
        if (stop_at_first_error) {
            QVERIFY2(left.size() > 1, qPrintable(left.join(QLatin1Char(','))));
        } else {
            // Going on after the error means that a, b and c are gone, whether they were met
            // before locked or after it.
            QCOMPARE(left, QStringList{QStringLiteral("locked")});
        }
        // Write permission comes back so that the temporary directory can delete the tree in
        // cleanup.
        QFile::setPermissions(root + QStringLiteral("/locked"),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
};

QTEST_GUILESS_MAIN(ExtractionDirTest)
#include "test_extraction_dir.moc"
