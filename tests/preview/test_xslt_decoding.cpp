/*
 * Feeds raw serialized bytes and an encoding name to decode_xslt_output and compares the UTF-8
 * text it returns. The libraries are prepared once before the first row, since the lookup of
 * encodings needs them. Each table row becomes one run of decodes(), where an absent result stands
 * for input that cannot be decoded.
 */
#include <QTest>
#include <optional>
#include <string>

#include "preview/xslt_route_decoding.h"
#include "preview/xslt_route_libraries.h"

// Serialized output back to UTF-8 through libxml2's own converters.
class XsltDecodingTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { prepare_xslt_libraries(); }

    void decodes_data() {
        QTest::addColumn<QByteArray>("bytes");
        // A null array reaches the decoder as a null pointer.
        QTest::addColumn<QByteArray>("encoding");  // null: none named
        QTest::addColumn<bool>("decodes");
        QTest::addColumn<QByteArray>("expected");
        const QByteArray japanese = "日本語 ｶﾀｶﾅ";
        QTest::newRow("none named means UTF-8") << japanese << QByteArray() << true << japanese;
        QTest::newRow("UTF-8 named in lower case") << japanese << QByteArray("utf-8") << true << japanese;
        // Six bytes make three kanji and four bytes make four katakana: 11 bytes in, 22 bytes of
        // UTF-8 out.
        QTest::newRow("Shift_JIS") << QByteArray("\x93\xfa\x96\x7b\x8c\xea \xb6\xc0\xb6\xc5") << QByteArray("Shift_JIS")
                                   << true << japanese;
        QTest::newRow("Windows-31J: ①, ㈱, an IBM extension, the backslash byte")
            << QByteArray("\x87\x40\x87\x8A\xFB\xFC\\") << QByteArray("Windows-31J") << true << QByteArray("①㈱髙\\");
        QTest::newRow("EUC-JP") << QByteArray("\xc6\xfc\xcb\xdc\xb8\xec \x8e\xb6\x8e\xc0\x8e\xb6\x8e\xc5")
                                << QByteArray("EUC-JP") << true << japanese;
        // One byte each that become three bytes each: the converter's output must not run short.
        QTest::newRow("half-width katakana triple in size")
            << QByteArray(5000, '\xb1') << QByteArray("Shift_JIS") << true << QByteArray("ｱ").repeated(5000);
        QTest::newRow("ISO-8859-1") << QByteArray("caf\xe9") << QByteArray("ISO-8859-1") << true << QByteArray("café");
        // The explicit length of 10 keeps the zero bytes, at which a plain literal would end.
        QTest::newRow("UTF-16 loses its byte-order mark")
            << QByteArray("\xff\xfe<\0a\0/\0>\0", 10) << QByteArray("UTF-16") << true << QByteArray("<a/>");
        QTest::newRow("empty Shift_JIS") << QByteArray() << QByteArray("Shift_JIS") << true << QByteArray();
        QTest::newRow("unknown encoding") << QByteArray("a") << QByteArray("x-no-such-encoding") << false << QByteArray();
        QTest::newRow("invalid Shift_JIS") << QByteArray("ok\x81\x20") << QByteArray("Shift_JIS") << false << QByteArray();
        // 0x93 opens a two-byte character that never ends; the valid "ok" before it must not come
        // back as a partial result.
        QTest::newRow("truncated Shift_JIS") << QByteArray("ok\x93") << QByteArray("Shift_JIS") << false << QByteArray();
        QTest::newRow("invalid UTF-8") << QByteArray("ok\xc3") << QByteArray() << false << QByteArray();
        // These bytes would spell the surrogate U+D800, which UTF-8 forbids.
        QTest::newRow("invalid named UTF-8") << QByteArray("\xed\xa0\x80") << QByteArray("UTF-8") << false << QByteArray();
    }
    void decodes() {
        QFETCH(QByteArray, bytes);
        QFETCH(QByteArray, encoding);
        QFETCH(bool, decodes);
        QFETCH(QByteArray, expected);
        const std::optional<std::string> text = decode_xslt_output(
            std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())),
            encoding.isNull() ? nullptr : encoding.constData());
        QCOMPARE(text.has_value(), decodes);
        // Failing rows have no text to compare.
        if (text) {
            QCOMPARE(QByteArray::fromStdString(*text), expected);
        }
    }
};

QTEST_GUILESS_MAIN(XsltDecodingTest)
#include "test_xslt_decoding.moc"
