// Reading open files: positional reads that leave the file position alone (libzip reads the
// same file through a duplicate descriptor), what an opened path turns out to be, and why a
// path would not open. Directories held open: what each operation on a name below one meets,
// told alike on every system, and that no link is followed.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include <functional>
#include <string>
#include <string_view>
#include <system_error>

#include "platform/files.h"
#include "platform/native_path.h"
#include "platform/test_support.h"
#include "tests/support/wine.h"

namespace {

// Bytes that differ from one offset to the next, so that a read from the wrong place shows.
QByteArray numbered_bytes(int size) {
    // The i / 256 term shifts the pattern by one for each block of 256. Without it, i * 7 modulo
    // 256 would repeat every 256 bytes, and a read exactly 256 bytes off would look right. Here
    // offset 0 holds 0 and offset 256 holds 1 (1792 + 1 = 1793, low byte 1).
    QByteArray bytes(size, '\0');
    for (int i = 0; i < size; ++i) {
        bytes[i] = static_cast<char>((i * 7 + i / 256) & 0xFF);
    }
    return bytes;
}

std::string native(const QString& path) {
    return encode_native_path(path).toStdString();
}

// What stands at the name an operation is asked about.
enum class Standing { Nothing, File, Folder, LinkToFolder, LinkToFile, DanglingLink, Junction };

// 0 for success, else the std::errc condition a failure names, or -1 for another failure.
template <typename T>
int condition_of(const Result<T>& result) {
    if (result) {
        return 0;
    }
    // Only a code in the generic category has a number that can be compared with std::errc on
    // every system. A raw system code could equal an expected number by chance, so it becomes -1,
    // which no row expects.
    return result.error().category() == std::generic_category() ? result.error().value() : -1;
}

int condition(std::errc value) {
    return static_cast<int>(value);
}

QByteArray content_of(const QString& path) {
    QFile file(path);
    // A file that can't be opened gives a text of its own, so that it is not mistaken for an empty
    // file and shows as such in a failed comparison.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(unreadable)");
}

}  // namespace

// QtTest keeps table values in QVariant, so the enum must be declared as a metatype before
// addColumn and QFETCH use it, and at global scope, outside the unnamed namespace.
Q_DECLARE_METATYPE(Standing)

class FilesTest : public QObject {
    Q_OBJECT

private:
    QTemporaryDir folder_;
    QByteArray content_ = numbered_bytes(5000);
    // Set by initTestCase, which QtTest runs once before the other slots; the tests that read the
    // file rely on it.
    QString file_path_;

private slots:
    void initTestCase() {
        QVERIFY(folder_.isValid());
        file_path_ = folder_.filePath("番号付き.bin");
        // QFile buffers what is written. Its destructor closes the file at the end of this
        // function, so the 5000 bytes are in place before a test opens the path again.
        QFile file(file_path_);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(content_), content_.size());
    }

    void read_at_reads_exactly_there_data() {
        QTest::addColumn<qint64>("offset");
        QTest::addColumn<qint64>("length");
        QTest::addColumn<bool>("reads");
        QTest::newRow("the beginning") << qint64{0} << qint64{22} << true;
        QTest::newRow("the middle") << qint64{1234} << qint64{300} << true;
        QTest::newRow("the whole file") << qint64{0} << qint64{5000} << true;
        QTest::newRow("the last byte") << qint64{4999} << qint64{1} << true;
        QTest::newRow("nothing at the end") << qint64{5000} << qint64{0} << true;
        // 4990 + 11 is 5001, one byte more than the file holds. Such a read has to fail as a
        // whole, not hand back the 10 bytes that are there.
        QTest::newRow("running past the end") << qint64{4990} << qint64{11} << false;
        QTest::newRow("wholly past the end") << qint64{6000} << qint64{1} << false;
        // An offset cut to 32 bits would become 10, which lies inside the file, and the read would
        // succeed. The row fails if the upper half is lost on the way.
        QTest::newRow("beyond four gibibytes") << (qint64{1} << 32) + 10 << qint64{1} << false;
    }
    void read_at_reads_exactly_there() {
        QFETCH(qint64, offset);
        QFETCH(qint64, length);
        QFETCH(bool, reads);
        auto file = platform::OpenFile::open_for_reading(native(file_path_));
        QVERIFY2(file, file.failure().c_str());
        // Reading three bytes first puts the position at 3, so a read_at that moves it or resets
        // it to 0 shows afterwards. The next read must give offsets 3 to 5 (21, 28, 35), also in
        // the rows where read_at fails.
        char start[3];
        QCOMPARE(*file->read(start, sizeof start), sizeof start);

        std::string out;
        const auto read = file->read_at(static_cast<std::uint64_t>(offset),
                                        static_cast<std::size_t>(length), out);
        QCOMPARE(static_cast<bool>(read), reads);
        if (reads) {
            QCOMPARE(QByteArray::fromStdString(out), content_.mid(offset, length));
        } else {
            QVERIFY(!read.failure().empty());
        }
        // The sequential reads go on where they were.
        char next[3];
        QCOMPARE(*file->read(next, sizeof next), sizeof next);
        QCOMPARE(QByteArray(next, sizeof next), content_.mid(3, 3));
    }

    // The ZIP reader and the package's loads take only regular files.
    void status_tells_a_regular_file() {
        const auto file = platform::OpenFile::open_for_reading(native(file_path_));
        QVERIFY2(file, file.failure().c_str());
        const auto status = file->status();
        QVERIFY2(status, status.failure().c_str());
        QCOMPARE(status->type, platform::FileType::RegularFile);
        QCOMPARE(status->size, std::uint64_t(content_.size()));
    }
    void a_folder_opens_as_a_folder() {
        // Opening succeeds for a folder too, so a caller that needs a regular file can't go by
        // that alone and has to look at the type in status().
        const auto folder = platform::OpenFile::open_for_reading(native(folder_.path()));
        QVERIFY2(folder, folder.failure().c_str());
        const auto status = folder->status();
        QVERIFY2(status, status.failure().c_str());
        QCOMPARE(status->type, platform::FileType::Directory);
    }
    void a_missing_file_does_not_open() {
        const auto file =
            platform::OpenFile::open_for_reading(native(folder_.filePath("無い.zip")));
        QVERIFY(!file);
        QVERIFY(!file.failure().empty());
        // The error code, not only the message, has to tell a missing file from one that is there
        // but would not open.
        QVERIFY(platform::means_nothing_at_path(file.error()));
    }

    // Each operation's outcome (0: done) for what stands at the name: open_subdirectory,
    // make_subdirectory, create_file.
    void held_directory_tells_what_stands_at_a_name_data() {
        QTest::addColumn<Standing>("standing");
        QTest::addColumn<int>("opened");
        QTest::addColumn<int>("made");
        QTest::addColumn<int>("created");
        const int loop = condition(std::errc::too_many_symbolic_link_levels);
        const int exists = condition(std::errc::file_exists);
        const int not_a_directory = condition(std::errc::not_a_directory);
        QTest::newRow("nothing") << Standing::Nothing
                                 << condition(std::errc::no_such_file_or_directory) << 0 << 0;
        // A file in the way stops make_subdirectory, while create_file takes the name over and
        // succeeds.
        QTest::newRow("a file") << Standing::File << not_a_directory << exists << 0;
        QTest::newRow("a folder") << Standing::Folder << 0 << exists
                                  << condition(std::errc::is_a_directory);
        // The link itself is judged, not its target: opening it as a folder fails although it
        // leads to one.
        QTest::newRow("a link to a folder")
            << Standing::LinkToFolder << not_a_directory << exists << loop;
        QTest::newRow("a link to a file")
            << Standing::LinkToFile << not_a_directory << exists << loop;
        // The entry counts as existing although its target does not, so make_subdirectory reports
        // file_exists here as well.
        QTest::newRow("a dangling link")
            << Standing::DanglingLink << not_a_directory << exists << loop;
#ifdef _WIN32
        QTest::newRow("a junction") << Standing::Junction << not_a_directory << exists << loop;
#endif
    }
    void held_directory_tells_what_stands_at_a_name() {
        QFETCH(Standing, standing);
        QFETCH(int, opened);
        QFETCH(int, made);
        QFETCH(int, created);
        if (standing == Standing::Junction) {
            // Junction is the last enumerator and would also pass the >= test below, so it is
            // handled first. That test relies on the three symbolic link kinds standing together
            // after Folder.
            QSKIP_UNDER_WINE(WINE_JUNCTIONS);
        } else if (standing >= Standing::LinkToFolder) {
            QSKIP_UNDER_WINE(WINE_SYMBOLIC_LINKS);
        }
        struct Operation {
            const char* what;
            std::function<int(const platform::OpenDirectory&)> run;
            int expected;
        };
        const Operation operations[]{
            {"open",
             [](const platform::OpenDirectory& held) {
                 return condition_of(held.open_subdirectory("name"));
             },
             opened},
            {"make",
             [](const platform::OpenDirectory& held) {
                 return condition_of(held.make_subdirectory("name"));
             },
             made},
            {"create",
             [](const platform::OpenDirectory& held) {
                 // Writing three bytes shows that the file returned can be written to. A failed
                 // write gives -2, which differs from every expected value and from the -1 of
                 // condition_of.
                 auto file = held.create_file("name");
                 // -2: created, but not writable.
                 return file && !file->write_all("new", 3) ? -2 : condition_of(file);
             },
             created},
        };
        for (const Operation& operation : operations) {
            // Each operation meets the name as set up, in a folder of its own.
            QTemporaryDir elsewhere;
            QTemporaryDir held_folder;
            const QString target_folder = elsewhere.filePath("folder");
            const QString target_file = elsewhere.filePath("file");
            QVERIFY(QDir().mkdir(target_folder));
            {
                // The inner block closes the file, so its four bytes are written out before an
                // operation runs or the content is checked.
                QFile file(target_file);
                QVERIFY(file.open(QIODevice::WriteOnly) && file.write("kept") == 4);
            }
            const QString name = held_folder.filePath("name");
            switch (standing) {
            case Standing::Nothing: break;
            case Standing::File: {
                QFile file(name);
                // The old content is longer than the "new" written later. If create_file kept the
                // old length, "new content" would remain and the check at the end would fail.
                QVERIFY(file.open(QIODevice::WriteOnly) && file.write("old content") == 11);
                break;
            }
            case Standing::Folder: QVERIFY(QDir().mkdir(name)); break;
            case Standing::LinkToFolder:
                QVERIFY(platform::test_support::make_symbolic_link(native(target_folder),
                                                                   native(name)));
                break;
            case Standing::LinkToFile:
                QVERIFY(
                    platform::test_support::make_symbolic_link(native(target_file), native(name)));
                break;
            case Standing::DanglingLink:
                // Nothing is ever made at "gone" by the test itself, so if it exists afterwards,
                // an operation created it through the link.
                QVERIFY(platform::test_support::make_symbolic_link(
                    native(elsewhere.filePath("gone")), native(name)));
                break;
            case Standing::Junction:
#ifdef _WIN32
                // Only the Windows build has a row with this value; elsewhere the case just
                // completes the switch.
                QVERIFY(platform::test_support::make_junction(native(target_folder), native(name)));
#endif
                break;
            }
            const auto held = platform::OpenDirectory::open(native(held_folder.path()));
            QVERIFY2(held, held.failure().c_str());
            const int met = operation.run(*held);
            // One row runs three operations, so the message names the one that failed with both
            // codes. On Linux, a folder made where a file was expected to prevent it would read
            // "make: 0, not 17".
            QVERIFY2(met == operation.expected, qPrintable(QStringLiteral("%1: %2, not %3")
                                                               .arg(operation.what)
                                                               .arg(met)
                                                               .arg(operation.expected)));
            // Nothing went through a link.
            QVERIFY(QDir(target_folder).isEmpty());
            // Checked for every standing, with or without a link. Had create_file followed the
            // link to this file, it would now hold "new".
            QCOMPARE(content_of(target_file), QByteArray("kept"));
            QVERIFY(!QFileInfo::exists(elsewhere.filePath("gone")));
            // A file created where one stood replaces its content.
            if (standing == Standing::File && std::string_view(operation.what) == "create") {
                QCOMPARE(content_of(name), QByteArray("new"));
            }
        }
    }
};

// Supplies a main with a QCoreApplication, so the tests need no display. The .moc include after it
// is needed because the Q_OBJECT class is defined in a source file, not a header.
QTEST_GUILESS_MAIN(FilesTest)
#include "test_files.moc"
