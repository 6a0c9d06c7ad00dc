#include <zip.h>

#include <QTemporaryDir>
#include <QtTest>

#include "platform/native_path.h"
#include "sources/zip_reader.h"
#include "zip_builder.h"

// Member names: UTF-8 when flagged; otherwise the Info-ZIP Unicode Path, UTF-8, code page
// 932 and code page 437, the first that reads the bytes.
class MemberNameTest : public QObject {
    Q_OBJECT

private slots:
    void decoding_data() {
        QTest::addColumn<QByteArray>("raw");
        QTest::addColumn<bool>("flagged");
        QTest::addColumn<QByteArray>("unicode_path");  // null: the entry has none
        QTest::addColumn<bool>("valid");
        QTest::addColumn<QString>("name");

        const QByteArray none;
        QTest::newRow("ascii") << QByteArray("docs/a.xml") << false << none << true << "docs/a.xml";
        QTest::newRow("ascii control bytes stay")
            << QByteArray("\x01\x7f") << false << none << true << "\x01\x7f";
        // A byte that code page 932 leaves undefined (0x80, 0xA0, 0xFD to 0xFF) or a lead
        // byte before something that cannot follow it keeps a name in code page 437.
        QTest::newRow("cp437 é and ü") << QByteArray("Men\x81/caf\x82.xml") << false << none << true
                                       << QString::fromUtf8("Menü/café.xml");
        QTest::newRow("cp437 letters") << QByteArray("\x80\x81\xe1\xff") << false << none << true
                                       << QString::fromUtf8("Çüß\u00a0");
        // Alone, these three would be half-width katakana of code page 932.
        QTest::newRow("cp437 box drawing")
            << QByteArray("\xb0\xc9\xdb\xfe") << false << none << true << QString::fromUtf8("░╔█■");
        QTest::newRow("valid in none: a lone lead byte at the end")
            << QByteArray("\x8c\xf6\x95") << false << none << true << QString::fromUtf8("î÷ò");
        QTest::newRow("cp932") << QByteArray("\x8c\xf6\x95\xb6\x8f\x91/\x92\xca\x92\x6d.xml")
                               << false << none << true << QString::fromUtf8("公文書/通知.xml");
        // 表 ends in the byte of "\\", which must not become a separator; ① and ㈱ are the
        // Windows extensions.
        QTest::newRow("cp932 with 0x5c trail byte and extensions")
            << QByteArray("\x95\x5c\x87\x40\x87\x8a.xsl") << false << none << true
            << QString::fromUtf8("表①㈱.xsl");
        QTest::newRow("cp932 half-width katakana, one byte each")
            << QByteArray("\xba\xb3\xcc\xde\xdd\xbc\xae.xml") << false << none << true
            << QString::fromUtf8("ｺｳﾌﾞﾝｼｮ.xml");
        QTest::newRow("utf-8 unflagged") << QByteArray("日本/申請書.xml") << false << none << true
                                         << QString::fromUtf8("日本/申請書.xml");
        QTest::newRow("utf-8 flagged") << QByteArray("日本/申請書.xml") << true << none << true
                                       << QString::fromUtf8("日本/申請書.xml");
        QTest::newRow("unicode path wins over the stored name")
            << QByteArray("\x8c\xf6.xml") << false << QByteArray("通知.xml") << true
            << QString::fromUtf8("通知.xml");
        QTest::newRow("unicode path that is no utf-8 is passed over")
            << QByteArray("\x8c\xf6.xml") << false << QByteArray("\xff.xml") << true
            << QString::fromUtf8("公.xml");
        QTest::newRow("flag wins over unicode path")
            << QByteArray("a.xml") << true << QByteArray("b.xml") << true << "a.xml";
        QTest::newRow("flagged cp932") << QByteArray("\x8c\xf6.xml") << true << none << false << "";
        QTest::newRow("flagged overlong slash")
            << QByteArray("a\xc0\xaf") << true << none << false << "";
        QTest::newRow("flagged surrogate")
            << QByteArray("\xed\xa0\x80") << true << none << false << "";
        QTest::newRow("flagged stray byte")
            << QByteArray("\xff.xml") << true << none << false << "";
        QTest::newRow("flagged truncated") << QByteArray("\xe6\x97") << true << none << false << "";
    }

    void decoding() {
        QFETCH(QByteArray, raw);
        QFETCH(bool, flagged);
        QFETCH(QByteArray, unicode_path);
        QFETCH(bool, valid);
        QFETCH(QString, name);
        const auto decoded = decode_member_name(
            raw.toStdString(), flagged ? zip_flag_utf8_name : 0,
            unicode_path.isNull() ? std::nullopt : std::optional(unicode_path.toStdString()));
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
        zip_t* archive = zip_open(encode_native_path(path).constData(), ZIP_RDONLY, &error);
        QVERIFY(archive != nullptr);
        const std::string libzip_name = zip_get_name(archive, 0, ZIP_FL_ENC_STRICT);
        zip_discard(archive);
        QCOMPARE(QString::fromStdString(*decode_member_name(all_upper, 0, std::nullopt)),
                 QString::fromStdString(libzip_name));
    }
};

QTEST_GUILESS_MAIN(MemberNameTest)
#include "test_member_name.moc"
