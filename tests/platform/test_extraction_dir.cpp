/*
 * Tests the temporary entries a run makes, the record that names them, and their removal. Each
 * test gets a fresh temporary directory through the environment variable, so the platform
 * functions work there and the entries of one test are out of reach of the next. For an abandoned
 * run the program starts itself again as a child, which creates entries in that same directory,
 * prints their paths and exits without cleaning up. The tests then alter those entries or their
 * record, call the start-up removal and look at what is left. The last tests run the recursive
 * removal itself on deep, linked and locked trees.
 */
#include <QProcess>
#include <QTemporaryDir>
#include <cstdio>
#include <ctime>
#include <QtTest>
#include <filesystem>

#include "platform/files.h"
#include "platform/native_path.h"
#include "platform/run_record.h"
#include "platform/temp_dir.h"
#include "platform/temporary_storage.h"
#include "platform/system.h"
#include "platform/test_support.h"
#include "tests/support/wine.h"
#include "tests/support/file_fixtures.h"
#include "tests/support/temp_variable.h"

namespace {

// The platform functions take paths as encoded bytes in a std::string, while the tests build
// theirs as QString; this joins the two.
std::string native(const QString& path) {
    return encode_native_path(path).toStdString();
}

// A chain of `depth` nested directories with a file at the bottom.
void make_deep_tree(const QString& root, int depth) {
    // With depth 200 this gives root, 200 levels named d below it, and f in the deepest. A failed
    // check here returns from this helper only, so the test that called it goes on, though it is
    // marked as failed.
    QString path = root;
    for (int i = 0; i < depth; ++i) {
        path += QStringLiteral("/d");
    }
    QVERIFY(QDir().mkpath(path));
    QFile file(path + QStringLiteral("/f"));
    QVERIFY(file.open(QIODevice::WriteOnly));
}

// The mode in which this program stands for a run that ends without its cleanup: it makes an
// extraction directory and a preview file in the temporary directory, prints their paths and
// ends, its records left behind as a killed run leaves them.
constexpr char leave_run_variable[] = "ORVANE_TEST_LEAVE_A_RUN";

// Both results are checked together at the end: if the temporary directory is not found, its
// reason is passed on into the preview's result. The exit code 1 then tells the parent that there
// are no paths to read.
int leave_a_run() {
    const auto directory = platform::create_extraction_directory();
    const auto temp = system_temp_dir();
    const auto preview = temp ? platform::create_private_file(*temp, platform::preview_file_prefix,
                                                              platform::preview_file_suffix)
                              : Result<std::string>(temp.reason());
    if (!directory || !preview) {
        return 1;
    }
    // The preview file has to be entered in the record by hand. The directory gets no such call,
    // as its creation is expected to record it.
    platform::record_run_entry(*preview);
    // The order matters to the reader of this output: the directory is the first line, the preview
    // file the second, and abandoned_entries_are_removed picks them by index 0 and 1.
    std::printf("%s\n%s\n", directory->c_str(), preview->c_str());
    return 0;
}

// Runs this program in that mode; the paths it left.
QStringList leave_a_gone_run() {
    // The child inherits the environment as init() changed it, so its entries land in the current
    // test's temporary directory. It has ended by the time the paths are returned, which makes its
    // run a gone one. On failure the list is empty, which callers must check before indexing.
    QProcess run;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(leave_run_variable, "1");
    run.setProcessEnvironment(environment);
    run.start(QCoreApplication::applicationFilePath(), {});
    if (!run.waitForFinished(-1) || run.exitCode() != 0) {
        return {};
    }
    QStringList paths;
    for (const QByteArray& line : run.readAllStandardOutput().split('\n')) {
        if (!line.isEmpty()) {
            // Trimming takes off the carriage return that Windows adds to each line of text
            // output.
            paths << decode_native_path(line.trimmed());
        }
    }
    return paths;
}

}  // namespace

// Qt Test calls init() and cleanup() around each test function and each of its data rows, so rows
// do not see one another's files. That is why the directory is held by a pointer and made anew
// each time.
class ExtractionDirTest : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> temp_;
    // The variable's value before the test, put back by cleanup().
    QByteArray saved_tmpdir_;

private slots:
    void init() {
        saved_tmpdir_ = qgetenv(temp_dir_variable);
        temp_ = std::make_unique<QTemporaryDir>();
        qputenv(temp_dir_variable, encode_native_path(temp_->path()));
    }

    // The variable is restored first, so that it does not name a directory already deleted.
    void cleanup() {
        qputenv(temp_dir_variable, saved_tmpdir_);
        temp_.reset();
    }

    void created_in_the_temporary_directory_for_the_user_only() {
        const auto first = platform::create_extraction_directory();
        const auto second = platform::create_extraction_directory();
        QVERIFY(first && second);
        // Two calls in one process must not share a directory, or the files of one extraction
        // would mix with those of another.
        QVERIFY(*first != *second);
        for (const auto& path : {*first, *second}) {
            const QFileInfo info(decode_native_path(path.c_str()));
            QCOMPARE(info.absolutePath(), temp_->path());
            QVERIFY(info.fileName().startsWith(QLatin1String("orvane_")));
            // The prefix "orvane_" is 7 characters long, so at least one more must follow it.
            QVERIFY(info.fileName().size() > 7);
            // symlink_status does not follow links: a link to a directory would fail here, where a
            // plain status would let it pass.
            QVERIFY(std::filesystem::is_directory(std::filesystem::symlink_status(path)));
            QVERIFY(QDir(info.filePath()).isEmpty());
        }
        QSKIP_UNDER_WINE(WINE_ACCESS_LISTS);
        for (const auto& path : {*first, *second}) {
            QVERIFY(platform::test_support::only_the_user_may_use(path));
        }
    }

    void creation_failure_is_described_data() {
        // The value is a name below the test's own directory: "missing" is not created, and "file"
        // is the plain file that the test makes first.
        QTest::addColumn<QString>("tmpdir");
        QTest::addColumn<QString>("error");
        QTest::newRow("missing temporary directory") << "missing"
                                                     << "システムの一時フォルダが見つかりません";
#ifdef Q_OS_WIN
        // Windows takes a file where the folder should be as no folder at all.
        QTest::newRow("a file in its place") << "file"
                                             << "システムの一時フォルダが見つかりません";
#else
        // Here the expected text is the system's own message for a path component that is not a
        // directory.
        QTest::newRow("a file in its place") << "file"
                                             << "Not a directory";
#endif
    }

    // Never anywhere but in the temporary directory, the file system's root least of all.
    void creation_failure_is_described() {
        QFETCH(QString, tmpdir);
        QFETCH(QString, error);
        QFile file(temp_->filePath(QStringLiteral("file")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        qputenv(temp_dir_variable, encode_native_path(temp_->filePath(tmpdir)));
        const auto created = platform::create_extraction_directory();
        QVERIFY(!created);
        QCOMPARE(QString::fromStdString(created.failure()), error);
    }

    // At start, what a run that is gone left goes: exactly the entries its record names, as it
    // made them. Whatever a user or an archive put there stays, however alike its name.
    void abandoned_entries_are_removed_data() {
        // The kind steers the set-up in the test, and for the rows beginning with "orvane_" it is
        // also the name of the user's folder.
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("removed");
        QTest::newRow("a gone run's extraction directory") << "gone directory" << true;
        QTest::newRow("a gone run's preview file") << "gone preview" << true;
        QTest::newRow("held by this running process") << "held" << false;
        QTest::newRow("the user's orvane_1.0.0_src") << "orvane_1.0.0_src" << false;
        QTest::newRow("the user's orvane_out") << "orvane_out" << false;
        QTest::newRow("the user's folder in the exact form, in no record") << "unrecorded" << false;
        QTest::newRow("the user's folder where a gone run's directory was") << "replaced" << false;
        QTest::newRow("a link where a gone run's directory was") << "link" << false;
        QTest::newRow("a gone run's directory under a copy of its record")
            << "copied record" << false;
        QTest::newRow("a gone run's directory before a line cut off") << "cut record" << true;
        QTest::newRow("a record cut off in its heading") << "cut heading" << true;
    }
    void abandoned_entries_are_removed() {
        QFETCH(QString, kind);
        QFETCH(bool, removed);
        QDir temp(temp_->path());
        // Each case beside the entries of a run that is gone, which its record names.
        const QStringList gone = leave_a_gone_run();
        // The size is checked before indexing, since a child that failed gives an empty list.
        QCOMPARE(gone.size(), 2);
        QString path = gone[kind == "gone preview" ? 1 : 0];
        const QStringList records = temp.entryList({"orvane-run-*"}, QDir::Files);
        // Both entries of the gone run share one record. It is looked up before the "held" case
        // creates a directory in this process, which may bring a record of its own.
        QCOMPARE(records.size(), 1);
        const QString record = temp.filePath(records[0]);
        if (kind == "held") {
            const auto created = platform::create_extraction_directory();
            QVERIFY2(created, created.failure().c_str());
            path = decode_native_path(QByteArray::fromStdString(*created));
        } else if (kind.startsWith("orvane_")) {
            path = temp.filePath(kind);
        } else if (kind == "unrecorded") {
#ifdef Q_OS_WIN
            path = temp.filePath("orvane_a1b2c3d4e5");
#else
            path = temp.filePath("orvane_a1B2c3");
#endif
        }
        // In these cases a folder with a member.xml ends up at the path, or behind a link there,
        // and must survive with its content.
        const bool users_folder = kind == "replaced" || kind == "link" || kind == "unrecorded" ||
                                  kind.startsWith("orvane_");
        // Renaming keeps the old directory in existence, so the file system cannot give its
        // identity to the folder that takes its name. Deleting it first could allow that, and the
        // two might then look the same.
        if (kind == "replaced") {
            // Moved away whole: what stands at its name is then another folder.
            QVERIFY(temp.rename(QFileInfo(path).fileName(), "moved_away"));
        }
        if (users_folder) {
            // For "link" this clears the gone run's directory out of the way. For the other kinds
            // nothing stands at the path by now.
            platform::remove_tree(native(path), platform::OnFailure::Continue);
            QVERIFY(temp.mkdir("users_own"));
            QFile member(temp.filePath("users_own/member.xml"));
            QVERIFY(member.open(QIODevice::WriteOnly));
            member.close();
            if (kind == "link") {
                QVERIFY(QFile::link(temp.filePath("users_own"), path));
            } else {
                QVERIFY(temp.rename("users_own", QFileInfo(path).fileName()));
            }
        }
        // The copy has the same name and the same content as the record but is another file. The
        // directory it names must stay, so neither name nor text is enough to make a record count.
        if (kind == "copied record") {
            QVERIFY(QFile::copy(record, record + "x"));
            QVERIFY(QFile::remove(record));
            QVERIFY(temp.rename(records[0] + "x", records[0]));
        } else if (kind == "cut record") {
            // As a run killed while it wrote a line leaves it.
            QVERIFY(QFile::resize(record, QFileInfo(record).size() - 1));
        } else if (kind == "cut heading") {
            // What is checked from here on is the record itself: cut this short it names no entry,
            // and it must still be cleared away.
            QVERIFY(QFile::resize(record, 14));
            path = record;
        }
        platform::remove_abandoned_run_entries();
        // exists() follows links and would report a dangling one as absent, so isSymLink() is
        // asked as well: a link left in place counts as still there.
        QCOMPARE(QFileInfo(path).exists() || QFileInfo(path).isSymLink(), !removed);
        if (users_folder) {
            // For "link" the file is looked up in the folder itself, because a removal that went
            // through the link would have emptied it there.
            QVERIFY(QFileInfo::exists(kind == "link" ? temp.filePath("users_own/member.xml")
                                                     : path + "/member.xml"));
        }
        if (kind == "gone directory" || kind == "gone preview") {
            // The record goes with everything it named.
            QCOMPARE(temp.entryList({"orvane*"}, QDir::AllEntries | QDir::Hidden), QStringList{});
        }
        if (kind == "held") {
            platform::remove_tree(encode_native_path(path).toStdString(),
                                  platform::OnFailure::Continue);
        }
    }

    // A normal end takes the record along, unless an entry it names is still there: the next
    // start then removes that entry, and the record after it.
    void the_record_goes_with_the_last_entry() {
        // One of two entries is removed, so ending the records must keep the one record file for
        // the second. After that call this process no longer counts as holding the entry, unlike
        // in the "held" case, and the start-up removal takes both.
        const auto first = platform::create_extraction_directory();
        const auto second = platform::create_extraction_directory();
        QVERIFY(first && second);
        platform::remove_tree(*first, platform::OnFailure::Continue);
        platform::end_run_records();
        const QDir temp(temp_->path());
        QCOMPARE(temp.entryList({"orvane-run-*"}, QDir::Files).size(), 1);
        QVERIFY(platform::entry_exists(*second));
        platform::remove_abandoned_run_entries();
        QVERIFY(!platform::entry_exists(*second));
        QCOMPARE(temp.entryList({"orvane*"}, QDir::AllEntries | QDir::Hidden), QStringList{});

        // Creating a directory after the records were ended must start a record again. With its
        // only entry gone, ending leaves nothing behind.
        const auto third = platform::create_extraction_directory();
        QVERIFY(third);
        platform::remove_tree(*third, platform::OnFailure::Continue);
        platform::end_run_records();
        QCOMPARE(temp.entryList({"orvane*"}, QDir::AllEntries | QDir::Hidden), QStringList{});
    }

    // The two functions differ on links: entry_exists asks whether anything has that name, even a
    // link to nowhere, while directory_exists accepts a real directory only and refuses a link to
    // one.
    void existence_tests() {
        const QString dir = temp_->filePath(QStringLiteral("dir"));
        const QString link = temp_->filePath(QStringLiteral("link"));
        const QString dangling = temp_->filePath(QStringLiteral("dangling"));
        QVERIFY(QDir().mkdir(dir));
        QVERIFY(QFile::link(dir, link));
        QVERIFY(QFile::link(temp_->filePath(QStringLiteral("gone")), dangling));
        QVERIFY(platform::entry_exists(native(dir)) && platform::directory_exists(native(dir)));
        QVERIFY(platform::entry_exists(native(link)) && !platform::directory_exists(native(link)));
        QVERIFY(platform::entry_exists(native(dangling)) &&
                !platform::directory_exists(native(dangling)));
        QVERIFY(!platform::entry_exists(native(temp_->filePath(QStringLiteral("gone")))));
    }

    // Qt Test finds rows by the test's name plus _data, so each removal test has a small function
    // that calls this one for the same two rows.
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
        const QString root = temp_->filePath(QStringLiteral("scratch_deep"));
        make_deep_tree(root, 200);
        {
            // The limit applies after the tree is built and is confined to this block. With 16
            // descriptors for 200 levels, a removal that kept each parent open would fail partway.
            const platform::test_support::DescriptorLimit limit(16);
            if (stop_at_first_error) {
                platform::remove_tree(native(root), platform::OnFailure::Stop);
            } else {
                platform::remove_tree(native(root), platform::OnFailure::Continue);
            }
        }
        QVERIFY(!platform::entry_exists(native(root)));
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
        const QString root = temp_->filePath(QStringLiteral("scratch_links"));
        QVERIFY(QDir().mkpath(root + QStringLiteral("/sub")));
        // The links lie at two depths and are of both kinds, one to a directory and one to a file.
        // Following to_dir would delete kept; the removal has to delete the links themselves.
        QVERIFY(QFile::link(outside, root + QStringLiteral("/sub/to_dir")));
        QVERIFY(QFile::link(outside + QStringLiteral("/kept"), root + QStringLiteral("/to_file")));
        if (stop_at_first_error) {
            platform::remove_tree(native(root), platform::OnFailure::Stop);
        } else {
            platform::remove_tree(native(root), platform::OnFailure::Continue);
        }
        QVERIFY(!platform::entry_exists(native(root)));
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
        const QString root = temp_->filePath(QStringLiteral("scratch_locked"));
        QVERIFY(QDir().mkpath(root + QStringLiteral("/locked")));
        for (const QString& name : {QStringLiteral("locked/f"), QStringLiteral("a"),
                                    QStringLiteral("b"), QStringLiteral("c")}) {
            QFile file(root + QLatin1Char('/') + name);
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        // Deleting a file needs write permission on its directory, not on the file. Without it, f
        // can be listed but not removed, so locked stays non-empty and cannot go either.
        QVERIFY(QFile::setPermissions(root + QStringLiteral("/locked"),
                                      QFile::ReadOwner | QFile::ExeOwner));
        if (stop_at_first_error) {
            platform::remove_tree(native(root), platform::OnFailure::Stop);
        } else {
            platform::remove_tree(native(root), platform::OnFailure::Continue);
        }
        const QStringList left = QDir(root).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
        QVERIFY(left.contains(QStringLiteral("locked")));
        // After a stop, at least one of a, b and c must remain beside locked. This holds only if
        // the removal reaches locked before the last of them. When errors are ignored, locked
        // alone is left.
        if (stop_at_first_error) {
            QVERIFY2(left.size() > 1, qPrintable(left.join(QLatin1Char(','))));
        } else {
            QCOMPARE(left, QStringList{QStringLiteral("locked")});
        }
        // Write permission is given back so that the temporary directory can be deleted with
        // everything in it.
        QFile::setPermissions(root + QStringLiteral("/locked"),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
};

// The variable is looked at before anything else, so the child leaves its entries and ends without
// running the tests, which would start further children. The application object must exist before
// the tests run, as they ask it for the program's own path.
int main(int argc, char** argv) {
    if (qEnvironmentVariableIsSet(leave_run_variable)) {
        return leave_a_run();
    }
    QCoreApplication application(argc, argv);
    ExtractionDirTest test;
    return QTest::qExec(&test, argc, argv);
}
#include "test_extraction_dir.moc"
