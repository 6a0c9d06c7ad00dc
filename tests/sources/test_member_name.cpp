#include <zip.h>

#include <QTemporaryDir>
#include <QtTest>

#include "sources/zip_reader.h"
#include "zip_builder.h"

// Member names: UTF-8 when flagged, code page 437 otherwise, and nothing else.
class MemberNameTest : public QObject {
    Q_OBJECT

private slots:
    void decoding_data() {
        QTest::addColumn<QByteArray>("raw");
        QTest::addColumn<bool>("flagged");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<QString>("name");

        QTest::newRow("ascii") << QByteArray("docs/a.xml") << false << true << "docs/a.xml";
        QTest::newRow("ascii control bytes stay") << QByteArray("\x01\x7f") << false << true << "\x01\x7f";
        QTest::newRow("cp437 letters") << QByteArray("\x80\x81\xe1\xff") << false << true
                                       << QString::fromUtf8("Çüß\u00a0");
        QTest::newRow("cp437 box drawing") << QByteArray("\xb0\xc9\xdb") << false << true
                                           << QString::fromUtf8("░╔█");
        // Japanese names stored in Shift_JIS or unflagged UTF-8 are read as code page 437.
        QTest::newRow("shift_jis unflagged") << QByteArray("\x93\xfa\x96\x7b.xml") << false << true
                                             << QString::fromUtf8("ô·û{.xml");
        QTest::newRow("utf-8 unflagged") << QByteArray("日本.xml") << false << true
                                         << QString::fromUtf8("µùÑµ£¼.xml");
        QTest::newRow("utf-8 flagged") << QByteArray("日本/申請書.xml") << true << true
                                       << QString::fromUtf8("日本/申請書.xml");
        QTest::newRow("flagged overlong slash") << QByteArray("a\xc0\xaf") << true << false << "";
        QTest::newRow("flagged surrogate") << QByteArray("\xed\xa0\x80") << true << false << "";
        QTest::newRow("flagged stray byte") << QByteArray("\xff.xml") << true << false << "";
        QTest::newRow("flagged truncated") << QByteArray("\xe6\x97") << true << false << "";
    }

    void decoding() {
        QFETCH(QByteArray, raw);
        QFETCH(bool, flagged);
        QFETCH(bool, valid);
        QFETCH(QString, name);
        const auto decoded = decode_member_name(raw.toStdString(), flagged ? zip_flag_utf8_name : 0);
        QCOMPARE(decoded.has_value(), valid);
        if (valid) {
            QCOMPARE(QString::fromStdString(*decoded), name);
        }
    }

    // libzip's own strict conversion of an unflagged name is an independent reading of
    // the upper half of code page 437.
    void upper_half_agrees_with_libzip() {
        std::string all_upper;
        for (int byte = 0x80; byte <= 0xff; ++byte) {
            all_upper += static_cast<char>(byte);
        }
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("names.zip"));
        write_bytes(path, build_zip({{all_upper, "x"}}));
        int error = 0;
        zip_t* archive = zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY, &error);
        QVERIFY(archive != nullptr);
        const std::string libzip_name = zip_get_name(archive, 0, ZIP_FL_ENC_STRICT);
        zip_discard(archive);
        QCOMPARE(QString::fromStdString(*decode_member_name(all_upper, 0)),
                 QString::fromStdString(libzip_name));
    }
};

QTEST_GUILESS_MAIN(MemberNameTest)
#include "test_member_name.moc"
