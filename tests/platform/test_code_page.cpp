/*
 * Checks CodePageConverter and the two functions around it, code_page_for_label and
 * code_page_to_utf8. Each _data method fills a table, and the method of the same name without the
 * suffix runs once per row, so column names, their order and the QFETCH lines have to agree.
 * convert takes its input view and output span by reference and moves both past what it has
 * handled. The tests work out the written length and the unread rest from what those two still
 * hold. No state is shared between tests.
 */
#include <QTest>
#include <span>
#include <string>

#include "platform/code_page.h"
#include "tests/support/wine.h"

// QTest keeps column values by meta-type, so the enums are declared here, at global scope and
// before the first addColumn that names them.
Q_DECLARE_METATYPE(CodePage)
Q_DECLARE_METATYPE(CodePageConverter::Direction)
Q_DECLARE_METATYPE(CodePageConverter::Stop)

// The Japanese code pages through the system's converter: the Windows table for Shift_JIS,
// exact both ways, and where a conversion stops.
class CodePageTest : public QObject {
    Q_OBJECT

private slots:
    void labels_data() {
        QTest::addColumn<QByteArray>("label");
        QTest::addColumn<int>("code_page");  // -1: none
        QTest::newRow("Shift_JIS") << QByteArray("Shift_JIS") << int(CodePage::Windows932);
        QTest::newRow("shift_jis in lower case")
            << QByteArray("shift_jis") << int(CodePage::Windows932);
        QTest::newRow("Windows-31J") << QByteArray("Windows-31J") << int(CodePage::Windows932);
        QTest::newRow("CP932") << QByteArray("cp932") << int(CodePage::Windows932);
        QTest::newRow("MS_Kanji") << QByteArray("MS_Kanji") << int(CodePage::Windows932);
        QTest::newRow("EUC-JP") << QByteArray("euc-jp") << int(CodePage::EucJp);
        QTest::newRow("ISO-2022-JP is not one of them") << QByteArray("ISO-2022-JP") << -1;
        QTest::newRow("a prefix is not a label") << QByteArray("Shift_JIS2004") << -1;
    }
    void labels() {
        QFETCH(QByteArray, label);
        QFETCH(int, code_page);
        const std::optional<CodePage> found = code_page_for_label(label.toStdString());
        // An absent code page becomes -1, so one int column covers both outcomes; this relies on
        // no CodePage having that value.
        QCOMPARE(found ? int(*found) : -1, code_page);
    }

    void converts_data() {
        QTest::addColumn<CodePage>("code_page");
        QTest::addColumn<CodePageConverter::Direction>("direction");
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<CodePageConverter::Stop>("stop");
        QTest::addColumn<QByteArray>("output");  // what was written before the stop
        QTest::addColumn<QByteArray>("left");    // the input from what stopped it
        const auto to_utf8 = CodePageConverter::Direction::ToUtf8;
        const auto from_utf8 = CodePageConverter::Direction::FromUtf8;
        const auto complete = CodePageConverter::Stop::Complete;
        const auto invalid = CodePageConverter::Stop::Invalid;
        const auto truncated = CodePageConverter::Stop::Truncated;
        // Four two-byte characters and two ASCII bytes. The pair ED 40 is read as 纊 but written
        // back as FA 5C in the next row: the round trip is exact in characters, not in bytes.
        const QByteArray windows = "\x87\x40\x87\x8A\xFB\xFC\xED\x40\\~";  // ①㈱髙纊\~
        QTest::newRow("Windows characters read")
            << CodePage::Windows932 << to_utf8 << windows << complete << QByteArray("①㈱髙纊\\~")
            << QByteArray();
        // 纊 of the NEC-selected rows is written with its IBM code, as Windows writes it.
        QTest::newRow("Windows characters written")
            << CodePage::Windows932 << from_utf8 << QByteArray("①㈱髙纊\\~") << complete
            << QByteArray("\x87\x40\x87\x8A\xFB\xFC\xFA\x5C\\~") << QByteArray();
        // One byte each in the code page, three each in UTF-8: output can be longer than input.
        QTest::newRow("half-width katakana")
            << CodePage::Windows932 << to_utf8 << QByteArray("\xB1\xB2") << complete
            << QByteArray("ｱｲ") << QByteArray();
        // Truncated, not Invalid, because a further byte could complete the character. The lead
        // byte stays unread, so a caller that reads in pieces can put it before the next piece.
        QTest::newRow("a lead byte at the end")
            << CodePage::Windows932 << to_utf8 << QByteArray("a\x93") << truncated
            << QByteArray("a") << QByteArray("\x93");
        // The literals are split before "b" because a hex escape takes every hex digit that
        // follows: "\x20b" would be one escape. The bad pair is left whole, beginning with its
        // lead byte.
        QTest::newRow("a trail byte out of range") << CodePage::Windows932 << to_utf8
                                                   << QByteArray(
                                                          "a\x81\x20"
                                                          "b")
                                                   << invalid << QByteArray("a")
                                                   << QByteArray(
                                                          "\x81\x20"
                                                          "b");
        // Best-fit codes would come back as other characters: ¥ as "\", 〜 as ～, − as －.
        QTest::newRow("yen sign has no exact code")
            << CodePage::Windows932 << from_utf8 << QByteArray("a¥b") << invalid << QByteArray("a")
            << QByteArray("¥b");
        QTest::newRow("wave dash has no exact code")
            << CodePage::Windows932 << from_utf8 << QByteArray("〜") << invalid << QByteArray()
            << QByteArray("〜");
        QTest::newRow("minus sign has no exact code")
            << CodePage::Windows932 << from_utf8 << QByteArray("1−2") << invalid << QByteArray("1")
            << QByteArray("−2");
        // The counterpart of the wave dash: the Windows table reads 81 60 as ～, so only ～ may be
        // written as 81 60.
        QTest::newRow("fullwidth tilde has one")
            << CodePage::Windows932 << from_utf8 << QByteArray("～") << complete
            << QByteArray("\x81\x60") << QByteArray();
        // C6 FC is a two-byte character; 8E announces a single half-width katakana, here B1.
        QTest::newRow("EUC-JP") << CodePage::EucJp << to_utf8 << QByteArray("\xC6\xFC\x8E\xB1")
                                << complete << QByteArray("日ｱ") << QByteArray();
        // 8F announces a three-byte character. converts() looks for this byte to skip the row
        // under Wine.
        QTest::newRow("EUC-JP, JIS X 0212")
            << CodePage::EucJp << to_utf8 << QByteArray("a\x8F\xB0\xA1") << complete
            << QByteArray("a丂") << QByteArray();
        // "<" is no trail byte and stays in the rest, so a broken character does not swallow the
        // markup after it.
        QTest::newRow("EUC-JP trail byte below the range")
            << CodePage::EucJp << to_utf8 << QByteArray("a\xC6<") << invalid << QByteArray("a")
            << QByteArray("\xC6<");
        // A0 is refused as a first byte, although the A1 after it would be in range as a trail
        // byte.
        QTest::newRow("EUC-JP byte that leads nothing")
            << CodePage::EucJp << to_utf8 << QByteArray("\xA0\xA1") << invalid << QByteArray()
            << QByteArray("\xA0\xA1");
        QTest::newRow("EUC-JP truncated") << CodePage::EucJp << to_utf8 << QByteArray("\xC6")
                                          << truncated << QByteArray() << QByteArray("\xC6");
    }
    void converts() {
        QFETCH(CodePage, code_page);
        QFETCH(CodePageConverter::Direction, direction);
        QFETCH(QByteArray, input);
        QFETCH(CodePageConverter::Stop, stop);
        QFETCH(QByteArray, output);
        QFETCH(QByteArray, left);
        // In EUC-JP, 0x8F leads a JIS X 0212 character.
        if (code_page == CodePage::EucJp && input.contains('\x8F')) {
            QSKIP_UNDER_WINE(WINE_JIS_X_0212);
        }
        CodePageConverter converter(code_page, direction);
        QVERIFY(converter.valid());
        const std::string bytes = input.toStdString();
        std::string_view in(bytes);
        // More room than any row needs, so OutputFull cannot occur here. The longest output,
        // ①㈱髙纊\~, takes 14 bytes.
        std::string written(64, '\0');
        std::span<char> out(written);
        QCOMPARE(converter.convert(in, out), stop);
        // out now covers only the unused end. After 14 written bytes it holds 50, and 64 - 50 = 14
        // are kept.
        written.resize(written.size() - out.size());
        QCOMPARE(QByteArray::fromStdString(written), output);
        QCOMPARE(QByteArray::fromStdString(std::string(in)), left);
    }

    // A full output stops before a character, never inside one; the next call goes on.
    void continues_after_a_full_output() {
        CodePageConverter converter(CodePage::Windows932, CodePageConverter::Direction::ToUtf8);
        const std::string bytes = "\x87\x40\x87\x8A";
        std::string_view in(bytes);
        // Room for one character of three bytes and one byte over: ㈱ needs three as well, so the
        // first call has to stop with out.size() at 1.
        char room[4];
        std::span<char> out(room);
        QCOMPARE(converter.convert(in, out), CodePageConverter::Stop::OutputFull);
        QCOMPARE(std::string_view(room, sizeof room - out.size()), std::string_view("①"));
        // Only the output is set back. in already stands at 87 8A, and the same converter goes on
        // from there.
        out = std::span<char>(room);
        QCOMPARE(converter.convert(in, out), CodePageConverter::Stop::Complete);
        QCOMPARE(std::string_view(room, sizeof room - out.size()), std::string_view("㈱"));
    }

    void whole_text() {
        QCOMPARE(code_page_to_utf8(CodePage::Windows932, "\x8C\xF6\x95\xB6\x8F\x91"),
                 std::optional<std::string>("公文書"));
        // 3000 bytes in, 9000 out: the result must be complete even when it is three times as long
        // as the input.
        QCOMPARE(code_page_to_utf8(CodePage::Windows932, std::string(3000, '\xB1')),
                 std::optional<std::string>(QByteArray("ｱ").repeated(3000).toStdString()));
        // An incomplete end makes the whole result empty; the "ok" before it is not returned as a
        // partial text.
        QCOMPARE(code_page_to_utf8(CodePage::Windows932, "ok\x93"), std::nullopt);
    }
};

QTEST_APPLESS_MAIN(CodePageTest)
#include "test_code_page.moc"
