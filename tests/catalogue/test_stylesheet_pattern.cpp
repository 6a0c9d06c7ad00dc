/*
 * Checks how a stylesheet instruction at the start of a text is read: which reference it yields,
 * and whether it is marked as an alternate. A table of hand-written cases and a large set of
 * random texts go both to read_stylesheet_instruction and to a plain backtracking reading, and the
 * two must agree. A further test feeds a text of 4 MiB with a great many candidates. No files are
 * involved; the texts go in directly as UTF-8.
 */
#include <QTest>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "catalogue/stylesheet_pattern.h"
#include "stylesheet_pattern_reference.h"

// Lets std::string serve as a test data column. It has to stand at global scope, before the first
// addColumn or QFETCH that uses the type.
Q_DECLARE_METATYPE(std::string)

namespace {

// Serves both as the expected value in the tables and as the output of printable(), so the two
// sides compare equal when there is no reference.
constexpr const char* none = "<none>";

// Gives QCOMPARE a type it can print, with a missing value shown as text.
QByteArray printable(const std::optional<std::string>& value) {
    return value ? QByteArray::fromStdString(*value) : QByteArray(none);
}

// Drops the alternate flag, so that the result has the same type as the backtracking reading and
// the two can be compared directly.
std::optional<std::string> read_reference(std::string_view text) {
    const auto read = read_stylesheet_instruction(text);
    return read ? std::optional(read->reference) : std::nullopt;
}

}  // namespace

class StylesheetPatternTest : public QObject {
    Q_OBJECT

private slots:
    void finds_the_value_the_pattern_gives_data();
    void finds_the_value_the_pattern_gives();
    void agrees_with_a_backtracking_reading_of_the_pattern();
    void takes_the_last_of_many_candidates();
    void tells_an_alternate_instruction_data();
    void tells_an_alternate_instruction();
};

void StylesheetPatternTest::finds_the_value_the_pattern_gives_data() {
    QTest::addColumn<std::string>("text");
    QTest::addColumn<QByteArray>("value");

    // The text is copied into the row as a std::string, the type the column was declared with.
    const auto row = [](const char* name, std::string_view text, const char* value) {
        QTest::newRow(name) << std::string(text) << QByteArray(value);
    };
    // Letters and names.
    row("plain", R"(<?xml-stylesheet type="text/xsl" href="style.xsl"?>)", "style.xsl");
    row("capitals", R"(<?XML-STYLESHEET TYPE="text/xsl" HREF="style.xsl"?>)", "style.xsl");
    row("mixed case", R"(<?Xml-StyleSheet hReF="style.xsl"?>)", "style.xsl");
    // U+017F is the long s, whose simple case folding is "s". Ignoring case therefore follows
    // Unicode here, not just the ASCII letters.
    row("long s folds to s", "<?xml-\u017Ftyle\u017Fheet href=\"a.xsl\"?>", "a.xsl");
    // U+FF58 folds only within the full-width letters, so it does not equal the ASCII x.
    row("full-width letter does not fold", "<?\uFF58ml-stylesheet href=\"a.xsl\"?>", none);
    row("target name must end in white space", R"(<?xml-stylesheets href="a.xsl"?>)", none);
    row("no white space after the name", R"(<?xml-stylesheethref="a.xsl"?>)", none);
    row("xml declaration alone", R"(<?xml version="1.0" href="a.xsl"?>)", none);
    // White space.
    row("ideographic space", "<?xml-stylesheet\u3000href=\"a.xsl\"?>", "a.xsl");
    row("next line U+0085", "<?xml-stylesheet\u0085href=\"a.xsl\"?>", "a.xsl");
    row("no-break space", "<?xml-stylesheet\u00A0href=\"a.xsl\"?>", "a.xsl");
    // The escape \x1C ends before "href" because h is no hexadecimal digit. The control character
    // counts as white space here although XML does not treat it so.
    row("U+001C", "<?xml-stylesheet\x1Chref=\"a.xsl\"?>", "a.xsl");
    row("zero width space is not white space", "<?xml-stylesheet\u200Bhref=\"a.xsl\"?>", none);
    row("U+FEFF is not white space", "<?xml-stylesheet\uFEFFhref=\"a.xsl\"?>", none);
    row("several lines", "<?xml-stylesheet\n    type=\"text/xsl\"\n    href=\"style.xsl\"\n?>",
        "style.xsl");
    row("CR-only line ends", "<?xml-stylesheet\rtype=\"text/xsl\"\rhref=\"style.xsl\"\r?>",
        "style.xsl");
    row("CR LF inside the value reads as LF", "<?xml-stylesheet href=\"a\r\nb.xsl\"?>", "a\nb.xsl");
    row("lone CR inside the value reads as LF", "<?xml-stylesheet href=\"a\rb.xsl\"?>", "a\nb.xsl");
    // The pattern wants href, the equals sign and the quote without gaps. The alternate mark is
    // read less strictly, as its own table shows.
    row("white space around = ", R"(<?xml-stylesheet href = "a.xsl"?>)", none);
    row("white space before =", R"(<?xml-stylesheet href ="a.xsl"?>)", none);
    row("white space after =", R"(<?xml-stylesheet href= "a.xsl"?>)", none);
    row("white space inside the quotes kept", R"(<?xml-stylesheet href=" a.xsl "?>)", " a.xsl ");
    // Quotes.
    row("apostrophes", "<?xml-stylesheet href='a.xsl'?>", "a.xsl");
    // The closing quote need not match the opening one, which is also why an apostrophe cuts
    // O'Brien short.
    row("double quote closed by apostrophe", R"(<?xml-stylesheet href="a.xsl'?>)", "a.xsl");
    row("O'Brien ends at the apostrophe", R"(<?xml-stylesheet href="O'Brien.xsl"?>)", "O");
    row("unterminated value", R"(<?xml-stylesheet href="a.xsl?>)", none);
    // A value needs at least one character, so an empty pair of quotes is no match at all rather
    // than an empty reference.
    row("empty value", R"(<?xml-stylesheet href=""?>)", none);
    // "?" and "?>".
    row("? inside the value", R"(<?xml-stylesheet href="a.xsl?v=2"?>)", "a.xsl?v=2");
    // No question mark may stand between the target name and href. The next row shows the same
    // rule between the value and the closing "?>"; inside the value a question mark is allowed.
    row("? in a title before href", R"(<?xml-stylesheet title="why?" href="a.xsl"?>)", none);
    row("? in a title after href", R"(<?xml-stylesheet href="a.xsl" title="why?"?>)", none);
    row("? before ?>", R"(<?xml-stylesheet href="a.xsl" ? ?>)", none);
    // A lone ">" ends nothing: everything up to the first question mark may follow the value, even
    // line breaks and tags.
    row("> and line breaks before ?>", "<?xml-stylesheet href=\"a.xsl\">\n<doc/> ?>", "a.xsl");
    row("no ?> at all", R"(<?xml-stylesheet href="a.xsl">)", none);
    // Given the whole text, the pattern lets a value run across "?>" as long as another "?>"
    // follows it.
    row("value with ?> and >", R"(<?xml-stylesheet href="a?>b>c" ?>)", "a?>b>c");
    // Which href.
    row("last href wins", R"(<?xml-stylesheet href="a.xsl" href="b.xsl"?>)", "b.xsl");
    // Nothing is required before href, so the tail of a longer attribute name matches as well. The
    // two rows after this one follow from the same rule.
    row("href ending a longer name", R"(<?xml-stylesheet xhref="a.xsl"?>)", "a.xsl");
    row("data-href before href", R"(<?xml-stylesheet href="b.xsl" data-href="a.xsl"?>)", "a.xsl");
    row("href inside another value", R"(<?xml-stylesheet href="a.xsl" title="x href='t.xsl'"?>)",
        "t.xsl");
    // The search prefers the last href, but an empty value cannot match, so it falls back to the
    // one before.
    row("last href empty, earlier used", R"(<?xml-stylesheet href="a.xsl" href=""?>)", "a.xsl");
    row("last value runs past the first ?", R"(<?xml-stylesheet href="a.xsl" href="b?c" ?>)",
        "b?c");
    // For the last href the value would be "b?>c", followed by " ?x>", which is no proper end.
    // With the earlier href, the text after a.xsl runs to the "?>" inside the second value, and
    // that closes the instruction.
    row("last fails after its ?, earlier closes at it",
        R"(<?xml-stylesheet href="a.xsl" href="b?>c" ?x>)", "a.xsl");
    // Where the instruction stands: at the very start of the text.
    row("first of two instructions",
        R"(<?xml-stylesheet href="a.xsl"?><?xml-stylesheet href="b.xsl"?>)", "a.xsl");
    // Reaching the second href would mean passing the question mark that ends the first
    // instruction, which the pattern forbids.
    row("empty href, the next instruction not read",
        R"(<?xml-stylesheet href=""?><?xml-stylesheet href="b.xsl"?>)", none);
    // The match is tied to the first character; even a single space in front defeats it.
    row("after white space", R"( <?xml-stylesheet href="a.xsl"?>)", none);
    row("inside a comment", R"(<!-- <?xml-stylesheet href="old.xsl"?> -->)", none);
    row("inside another instruction", R"(<?x <?xml-stylesheet href="a.xsl"?>)", none);
    row("no instruction", R"(<?xml version="1.0"?><doc/>)", none);
    // The value as it stands.
    row("entity reference kept", R"(<?xml-stylesheet href="a&amp;b.xsl"?>)", "a&amp;b.xsl");
    row("percent escape kept", R"(<?xml-stylesheet href="a%20b.xsl"?>)", "a%20b.xsl");
    row("CSS reference", R"(<?xml-stylesheet type="text/css" href="style.css"?>)", "style.css");
    row("Japanese value", "<?xml-stylesheet href=\"様式/表示.xsl\"?>", "様式/表示.xsl");
}

// Each row is checked twice: the search against the table, then the backtracking reading against
// the search.
void StylesheetPatternTest::finds_the_value_the_pattern_gives() {
    QFETCH(std::string, text);
    QFETCH(QByteArray, value);
    QCOMPARE(printable(read_reference(text)), value);
    // The plain reading agrees on every row, so the table checks the reference too.
    QCOMPARE(printable(reference::stylesheet_reference(text)), printable(read_reference(text)));
}

// Random texts of one to three would-be instructions built from the pieces the pattern cares
// about, compared with the backtracking reading. Fixed seed: a failure names a text that can
// be replayed.
void StylesheetPatternTest::agrees_with_a_backtracking_reading_of_the_pattern() {
    // Complete openings, with and without their white space, stand beside near misses, so that the
    // random texts fail at different points of the pattern.
    const std::vector<std::string_view> starts = {
        "<?xml-stylesheet",
        "<?xml-stylesheet ",
        "<?XML-STYLESHEET\t",
        "<?xml-\u017Ftyle\u017Fheet",
        "<?xml-styleshee",
        "<?",
        "<",
        "a",
    };
    // Both quotes are listed twice, which makes closed values more frequent. The white space, the
    // zero width space and the long s cover the folding and spacing rules.
    const std::vector<std::string_view> pieces = {
        " ",       "\t",      "\u3000", "\u200B", "\r",   "\r\n", " href=", "href=\"", "href='",
        " href='", "HREF=\"", "href=",  "HREF=",  "href", "=",    "\"",     "'",       "\"",
        "'",       "a",       "b",      "?",      ">",    "?>",   "\u017F", "様",
    };
    // The engine yields the same numbers everywhere, but the distributions may differ between
    // standard libraries. That is one reason for the failure message to carry the text itself.
    std::mt19937 random(20240601);
    // The bounds of the distribution are inclusive, hence size() - 1.
    std::uniform_int_distribution<std::size_t> pick_start(0, starts.size() - 1);
    std::uniform_int_distribution<std::size_t> pick_piece(0, pieces.size() - 1);
    std::uniform_int_distribution<int> instructions(1, 3);
    std::uniform_int_distribution<int> body_pieces(0, 8);
    int matches = 0;
    for (int round = 0; round < 200000; ++round) {
        std::string text;
        for (int i = instructions(random); i > 0; --i) {
            text += starts[pick_start(random)];
            for (int k = body_pieces(random); k > 0; --k) {
                text += pieces[pick_piece(random)];
            }
            // Three in four instructions get their end. The rest run into the next instruction or
            // the end of the text.
            if (random() % 4 != 0) {
                text += "?>";
            }
        }
        const auto fast = read_reference(text);
        const auto plain = reference::stylesheet_reference(text);
        if (fast != plain) {
            // Percent-encoding makes control characters visible. All three values go into a single
            // arg() call because the encoded text holds sequences such as %3C, which a chained
            // call would mistake for placeholder 3.
            QFAIL(qPrintable(
                QStringLiteral("text %1: search %2, backtracking %3")
                    .arg(QString::fromLatin1(QByteArray::fromStdString(text).toPercentEncoding()),
                         QString::fromUtf8(printable(fast)), QString::fromUtf8(printable(plain)))));
        }
        matches += plain.has_value() ? 1 : 0;
    }
    // The texts must exercise matches, not only misses.
    QVERIFY(matches > 10000);
}

// One instruction with half a million href candidates: without its end it gives nothing,
// with it the last candidate.
void StylesheetPatternTest::takes_the_last_of_many_candidates() {
    // The opening takes 17 bytes and each candidate 9, so filling 4194304 bytes takes about 466000
    // candidates.
    std::string text = "<?xml-stylesheet ";
    while (text.size() < (std::size_t{4} << 20)) {
        text += "href='a' ";
    }
    // Without "?>" every candidate fails. A search that scanned the rest of the text anew for each
    // one would need time growing with the square of the length.
    QCOMPARE(printable(read_reference(text)), QByteArray(none));
    text += "href='last' ?>";
    QCOMPARE(printable(read_reference(text)), QByteArray("last"));
}

// alternate="yes" read as the instruction's pseudo-attributes are written; the reference is
// read by the pattern either way.
void StylesheetPatternTest::tells_an_alternate_instruction_data() {
    QTest::addColumn<std::string>("text");
    QTest::addColumn<bool>("alternate");
    const auto row = [](const char* name, std::string_view text, bool alternate) {
        QTest::newRow(name) << std::string(text) << alternate;
    };
    row("none", R"(<?xml-stylesheet href="a.xsl"?>)", false);
    row("yes after href", R"(<?xml-stylesheet href="a.xsl" alternate="yes"?>)", true);
    row("yes before href", R"(<?xml-stylesheet alternate='yes' href="a.xsl"?>)", true);
    // White space is accepted on both sides of the equals sign, here even a line break, unlike for
    // href.
    row("white space around =", "<?xml-stylesheet href=\"a.xsl\" alternate \n= 'yes'?>", true);
    row("after an ideographic space", "<?xml-stylesheet\u3000alternate=\"yes\" href=\"a\"?>", true);
    row("no", R"(<?xml-stylesheet href="a.xsl" alternate="no"?>)", false);
    // The value must be exactly "yes"; the next row shows that the name is case-sensitive too,
    // although href is matched in any case.
    row("YES in capitals", R"(<?xml-stylesheet href="a.xsl" alternate="YES"?>)", false);
    row("ALTERNATE in capitals", R"(<?xml-stylesheet href="a.xsl" ALTERNATE="yes"?>)", false);
    // Quoted values are skipped as a whole, so an attribute-like text inside one does not count.
    row("inside another value", R"(<?xml-stylesheet href="a.xsl" title='alternate="yes"'?>)",
        false);
    row("ending a longer name", R"(<?xml-stylesheet href="a.xsl" xalternate="yes"?>)", false);
    // The reading of pseudo-attributes stops at media=all, which has no quotes, and so does not
    // reach the mark behind it. The reference is still found, because the pattern does not depend
    // on that reading.
    row("after a value without quotes", R"(<?xml-stylesheet media=all href="a" alternate="yes"?>)",
        false);
    // The first alternate decides and a later one does not override it, whereas for href the last
    // one wins.
    row("first of two", R"(<?xml-stylesheet alternate="no" href="a" alternate="yes"?>)", false);
}

void StylesheetPatternTest::tells_an_alternate_instruction() {
    QFETCH(std::string, text);
    QFETCH(bool, alternate);
    const auto read = read_stylesheet_instruction(text);
    // Leaves the test if nothing was read, so that the optional is not dereferenced while empty.
    // Each row has a non-empty href for this reason.
    QVERIFY(read.has_value());
    QCOMPARE(read->alternate, alternate);
}

QTEST_APPLESS_MAIN(StylesheetPatternTest)
#include "test_stylesheet_pattern.moc"
