// Reading open files: positional reads that leave the file position alone (libzip reads the
// same file through a duplicate descriptor), what an opened path turns out to be, and why a
// path would not open.
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <string>

#include "platform/files.h"
#include "platform/native_path.h"

namespace {

// Bytes that differ from one offset to the next, so that a read from the wrong place shows.
QByteArray numbered_bytes(int size) {
    QByteArray bytes(size, '\0');
    for (int i = 0; i < size; ++i) {
        bytes[i] = static_cast<char>((i * 7 + i / 256) & 0xFF);
    }
    return bytes;
}

std::string native(const QString& path) {
    return encode_native_path(path).toStdString();
}

}  // namespace

class FilesTest : public QObject {
    Q_OBJECT

private:
    QTemporaryDir folder_;
    QByteArray content_ = numbered_bytes(5000);
    QString file_path_;

private slots:
    void initTestCase() {
        QVERIFY(folder_.isValid());
        file_path_ = folder_.filePath("番号付き.bin");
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
        QTest::newRow("running past the end") << qint64{4990} << qint64{11} << false;
        QTest::newRow("wholly past the end") << qint64{6000} << qint64{1} << false;
        QTest::newRow("beyond four gibibytes") << (qint64{1} << 32) + 10 << qint64{1} << false;
    }
    void read_at_reads_exactly_there() {
        QFETCH(qint64, offset);
        QFETCH(qint64, length);
        QFETCH(bool, reads);
        auto file = platform::OpenFile::open_for_reading(native(file_path_));
        QVERIFY2(file, file.failure().c_str());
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
        QVERIFY(platform::means_nothing_at_path(file.error()));
    }
};

QTEST_GUILESS_MAIN(FilesTest)
#include "test_files.moc"
