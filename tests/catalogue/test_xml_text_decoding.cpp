/*
 * Checks that the decoder gives the same text, and finds the same invalid bytes, wherever its
 * input is cut in two. Each table row gives an encoding, bytes and the expected text; the test
 * tries every cut through decoded(), which hands the decoder one piece and then the rest.
 */
#include <QTest>
#include <string>
#include <string_view>

#include "catalogue/xml_text_decoding.h"

// Lets both types be columns of a test table. The macro has to stand outside any namespace.
Q_DECLARE_METATYPE(std::string)
Q_DECLARE_METATYPE(TextEncoding)

namespace {

// The text of `bytes` decoded in two pieces cut at `cut`, as detection hands them in, with
// "<invalid>" after it where the decoder stopped at bytes not valid in the encoding.
std::string decoded(TextEncoding encoding, std::string_view bytes, std::size_t cut) {
    XmlTextDecoder decoder(encoding);
    const XmlTextDecoder::Piece first = decoder.decode(bytes.substr(0, cut), false);
    std::string text(first.text);
    if (first.invalid) {
        return text + "<invalid>";
    }
    // Starts at what was consumed, not at the cut: if "a様" is cut after 2 bytes and only 1 was
    // consumed, the second piece begins again at E6. The true marks the end of the input, where an
    // unfinished character becomes invalid.
    const XmlTextDecoder::Piece second = decoder.decode(bytes.substr(first.consumed), true);
    return text + std::string(second.text) + (second.invalid ? "<invalid>" : "");
}

}  // namespace

class XmlTextDecodingTest : public QObject {
    Q_OBJECT

private slots:
    void decodes_the_same_wherever_the_pieces_are_cut_data();
    void decodes_the_same_wherever_the_pieces_are_cut();
};

void XmlTextDecodingTest::decodes_the_same_wherever_the_pieces_are_cut_data() {
    QTest::addColumn<TextEncoding>("encoding");
    QTest::addColumn<std::string>("bytes");
    QTest::addColumn<std::string>("text");
    // Takes views because the UTF-16 rows contain zero bytes, at which a plain C string would end;
    // those rows give their length.
    const auto row = [](const char* name, TextEncoding encoding, std::string_view bytes,
                        std::string_view text) {
        QTest::newRow(name) << encoding << std::string(bytes) << std::string(text);
    };
    using enum TextEncoding;
    row("UTF-8", Utf8, "a様𠀋b", "a様𠀋b");
    row("UTF-8, a stray continuation byte", Utf8, "a\x80様", "a<invalid>");
    row("UTF-8, cut short at the end", Utf8, "a様\xE6\x96", "a様<invalid>");
    // ED A0 80 would be U+D800, a surrogate, which UTF-8 does not allow.
    row("UTF-8, an encoded surrogate", Utf8, "ab\xED\xA0\x80", "ab<invalid>");
    row("UTF-16LE with a surrogate pair", Utf16Little,
        std::string_view("a\0\xD8\x69\x40\xD8\x0B\xDC", 8), "a様𠀋");
    row("UTF-16BE", Utf16Big, std::string_view("\0a\x69\xD8", 4), "a様");
    // The literal is split before "b", which would otherwise be read as another digit of \xDC.
    row("UTF-16, a lone low surrogate", Utf16Little,
        std::string_view("a\0\x0B\xDC"
                         "b\0",
                         6),
        "a<invalid>");
    row("UTF-16, a high surrogate before a letter", Utf16Little,
        std::string_view("a\0\x40\xD8"
                         "b\0",
                         6),
        "a<invalid>");
    row("UTF-16, an odd byte at the end", Utf16Little, std::string_view("a\0b", 3), "a<invalid>");
    row("Shift_JIS with Windows characters", Windows932, "a\x97\x6C\x87\x40\xB1", "a様①ｱ");
    row("Shift_JIS, a lead byte at the end", Windows932, "a\x97\x6C\x97", "a様<invalid>");
    row("Shift_JIS, an invalid pair", Windows932, "a\x85\x40", "a<invalid>");
    row("EUC-JP", EucJp, "a\xCD\xCD\xBC\xB0", "a様式");
    row("ISO-8859-1", Latin1, "caf\xE9", "café");
    row("US-ASCII over a high byte", Ascii, "ab\xE9", "ab<invalid>");
}

void XmlTextDecodingTest::decodes_the_same_wherever_the_pieces_are_cut() {
    QFETCH(TextEncoding, encoding);
    QFETCH(std::string, bytes);
    QFETCH(std::string, text);
    // Both ends count: cut 0 makes the first piece empty, and the full size offers every byte
    // before the end is announced.
    for (std::size_t cut = 0; cut <= bytes.size(); ++cut) {
        QVERIFY2(decoded(encoding, bytes, cut) == text,
                 qPrintable(QStringLiteral("cut at %1: %2")
                                .arg(cut)
                                .arg(QString::fromStdString(decoded(encoding, bytes, cut)))));
    }
}

QTEST_APPLESS_MAIN(XmlTextDecodingTest)
#include "test_xml_text_decoding.moc"
