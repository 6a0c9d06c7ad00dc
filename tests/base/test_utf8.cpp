/*
 * Checks the two UTF-8 validators, is_valid_utf8 and is_valid_utf8_scalar, which must give the
 * same verdict on any text. A table of hand-picked cases fixes the edges of the encoding. Two
 * wider tests then compare both validators with rfc3629, a slow decoder written out here: one runs
 * through short sequences placed around block ends, the other through randomly damaged documents.
 * The text is handed over in std::string, with explicit lengths where it holds NUL bytes.
 */
#include <QTest>
#include <random>
#include <string>
#include <string_view>

#include "base/utf8.h"

// Needed for the std::string column in the table of cases.
Q_DECLARE_METATYPE(std::string)

namespace {

// RFC 3629 read by code point: decode, then reject overlong forms, surrogates and values
// above U+10FFFF. Independent of the table the validators use.
bool rfc3629(std::string_view bytes) {
    // The header has no step because a sequence is one to four bytes long. The index moves at the
    // end of the body, once the whole sequence has passed.
    for (std::size_t i = 0; i < bytes.size();) {
        const auto lead = static_cast<unsigned char>(bytes[i]);
        std::size_t length = 0;
        char32_t cp = 0;
        if (lead < 0x80) {
            length = 1, cp = lead;
        } else if ((lead & 0xE0) == 0xC0) {
            length = 2, cp = lead & 0x1F;
        } else if ((lead & 0xF0) == 0xE0) {
            length = 3, cp = lead & 0x0F;
        } else if ((lead & 0xF8) == 0xF0) {
            length = 4, cp = lead & 0x07;
        } else {
            // Reached by a continuation byte in the lead's place, 0x80 to 0xBF, and by 0xF8 and
            // above, which start no sequence.
            return false;
        }
        // Has to come before the loop below, which reads up to length - 1 bytes past the lead. It
        // is also what refuses text cut off in mid-character.
        if (i + length > bytes.size()) {
            return false;
        }
        for (std::size_t k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(bytes[i + k]);
            if ((next & 0xC0) != 0x80) {
                return false;
            }
            // Each continuation adds six bits. E5 85 AC starts at 0x5, becomes 0x145 and ends at
            // 0x516C.
            cp = (cp << 6) | (next & 0x3F);
        }
        constexpr char32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
        // The first table is indexed by sequence length, so entry 0 is only a filler. C0 AF
        // decodes to 0x2F, below the 0x80 that two bytes must reach, and is refused as overlong.
        if (cp < smallest[length] || (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) {
            return false;
        }
        i += length;
    }
    return true;
}

}  // namespace

class Utf8Test : public QObject {
    Q_OBJECT

private slots:
    void accepts_only_well_formed_text_data();
    void accepts_only_well_formed_text();
    void agrees_with_the_rfc_on_every_short_sequence_at_every_offset();
    void agrees_with_the_rfc_on_damaged_documents();
};

void Utf8Test::accepts_only_well_formed_text_data() {
    QTest::addColumn<std::string>("bytes");
    QTest::addColumn<bool>("valid");

    QTest::newRow("empty") << std::string() << true;
    QTest::newRow("ASCII") << std::string("<doc/>") << true;
    QTest::newRow("Japanese") << std::string("公文書の様式") << true;
    QTest::newRow("byte-order mark") << std::string("\xEF\xBB\xBF<doc/>") << true;
    QTest::newRow("NUL byte") << std::string("a\0b", 3) << true;
    QTest::newRow("largest two-byte") << std::string("\xDF\xBF") << true;
    QTest::newRow("U+10FFFF") << std::string("\xF4\x8F\xBF\xBF") << true;
    QTest::newRow("U+10000") << std::string("\xF0\x90\x80\x80") << true;
    // ED 9F BF is U+D7FF and EE 80 80 below is U+E000, the nearest valid neighbours of the
    // surrogate range on either side.
    QTest::newRow("before the surrogates") << std::string("\xED\x9F\xBF") << true;
    QTest::newRow("after the surrogates") << std::string("\xEE\x80\x80") << true;
    QTest::newRow("lone continuation") << std::string("a\x80") << false;
    QTest::newRow("invalid byte FF") << std::string("ab\xFF") << false;
    QTest::newRow("overlong slash C0 AF") << std::string("\xC0\xAF") << false;
    QTest::newRow("overlong C1 BF") << std::string("\xC1\xBF") << false;
    QTest::newRow("overlong three-byte") << std::string("\xE0\x9F\xBF") << false;
    // Decodes to U+FFFF, one below the first value that needs four bytes.
    QTest::newRow("overlong four-byte") << std::string("\xF0\x8F\xBF\xBF") << false;
    QTest::newRow("high surrogate") << std::string("\xED\xA0\x80") << false;
    QTest::newRow("low surrogate") << std::string("\xED\xBF\xBF") << false;
    QTest::newRow("above U+10FFFF") << std::string("\xF4\x90\x80\x80") << false;
    QTest::newRow("F5 lead") << std::string("\xF5\x80\x80\x80") << false;
    QTest::newRow("truncated at the end") << std::string("abc\xE5\x85") << false;
    QTest::newRow("lead before ASCII") << std::string("\xE5\x85z") << false;
    QTest::newRow("Shift_JIS") << std::string("\x8C\xF6\x95\xB6\x8F\x91") << false;
    QTest::newRow("UTF-16LE") << std::string("\xFF\xFE<\0d\0", 6) << false;
    // The bad byte comes after 1342 valid ones, so a validator that works in blocks has to carry
    // its verdict through many of them.
    QTest::newRow("invalid byte far after valid text")
        << (std::string(1000, 'a') + "公文書" + std::string(333, 'b') + "\xFE") << false;
}

void Utf8Test::accepts_only_well_formed_text() {
    QFETCH(std::string, bytes);
    QFETCH(bool, valid);
    QCOMPARE(is_valid_utf8(bytes), valid);
    QCOMPARE(is_valid_utf8_scalar(bytes), valid);
}

// Every sequence of one or two bytes, and every lead with every second byte followed by
// continuations, placed at each offset of a 16-byte block and across block ends.
void Utf8Test::agrees_with_the_rfc_on_every_short_sequence_at_every_offset() {
    std::vector<std::string> sequences;
    for (int a = 0; a < 256; ++a) {
        sequences.emplace_back(1, static_cast<char>(a));
        for (int b = 0; b < 256; ++b) {
            sequences.push_back({static_cast<char>(a), static_cast<char>(b)});
            // Leads from 0xE0 on need more than two bytes, so they also get a three-byte form, a
            // four-byte form, and a three-byte form with ASCII behind it, which cuts a four-byte
            // sequence short.
            if (a >= 0xE0) {
                sequences.push_back({static_cast<char>(a), static_cast<char>(b), '\x80'});
                sequences.push_back({static_cast<char>(a), static_cast<char>(b), '\xBF', '\x80'});
                sequences.push_back({static_cast<char>(a), static_cast<char>(b), '\x80', 'x'});
            }
        }
    }
    // At offset 15 a two-byte sequence has its lead in one 16-byte block and its second byte in
    // the next; 13 and 14 do the same for longer ones, and 29 and 31 for the following block end.
    for (const std::size_t offset : {0, 1, 13, 14, 15, 16, 29, 31}) {
        for (const auto& sequence : sequences) {
            // A sequence can be the end of the text, or be followed by ASCII or by another
            // multi-byte character. An incomplete sequence must be refused in all three cases.
            for (const std::string_view after : {"", "z", "\xE3\x81\x82"}) {
                const std::string text = std::string(offset, 'a') + sequence + std::string(after);
                const bool expected = rfc3629(text);
                // Compared by hand so that a report is built only on a mismatch: 90368 sequences
                // at 8 offsets with 3 endings make over two million texts.
                if (is_valid_utf8(text) != expected || is_valid_utf8_scalar(text) != expected) {
                    QFAIL(qPrintable(
                        QStringLiteral("%1 at offset %2 should be %3")
                            .arg(QString::fromLatin1(QByteArray::fromStdString(sequence).toHex()))
                            .arg(offset)
                            .arg(expected ? "valid" : "invalid")));
                }
            }
        }
    }
}

// Documents of mixed scripts with random bytes overwritten; fixed seed.
void Utf8Test::agrees_with_the_rfc_on_damaged_documents() {
    // Mixes characters of one, two, three and four bytes, so the damage can hit every length of
    // sequence.
    const std::string clean =
        "<?xml version=\"1.0\"?><文書 番号=\"１２３\">令和六年度 通知 \xF0\x9F\x93\x84 é</文書>";
    std::mt19937 random(7);
    std::uniform_int_distribution<int> any_byte(0, 255);
    std::uniform_int_distribution<std::size_t> place(0, clean.size() - 1);
    for (int round = 0; round < 100000; ++round) {
        std::string text = clean;
        // Overwrites one, two or three bytes: the count runs from round % 3 down to 0. Two writes
        // may hit the same place, and a new byte may leave the text valid, so the expected verdict
        // comes from rfc3629 and is not simply false.
        for (int k = round % 3; k >= 0; --k) {
            text[place(random)] = static_cast<char>(any_byte(random));
        }
        const bool expected = rfc3629(text);
        QCOMPARE(is_valid_utf8(text), expected);
        QCOMPARE(is_valid_utf8_scalar(text), expected);
    }
}

QTEST_APPLESS_MAIN(Utf8Test)
#include "test_utf8.moc"
