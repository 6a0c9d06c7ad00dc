/*
 * Checks which file stylesheet detection names for an XML file written to disk, and when it names
 * none. Data functions fill tables with XML bytes, tree entries and an expected path; the matching
 * test function builds a Tree from one row, runs detection on the XML file and compares the answer
 * as text. Rows carry the placeholder $ROOT because the folder's path is known only once the test
 * function has made its Tree, and the Tree must be filled before detection runs. Plain detection
 * goes through detected(), while the package tests hand detect_package_stylesheet a SourceRoot as
 * the boundary of the search.
 */
#include <QTest>
#include <filesystem>

#include "catalogue/stylesheet_reference.h"
#include "platform/native_path.h"
#include "tests/support/wine.h"
#include "tree_fixture.h"
#include "tests/support/file_fixtures.h"

namespace {

// Puts href between the double quotes byte for byte, with no escaping, so a row controls exactly
// what the instruction holds. The result opens with an XML declaration and ends with a root
// element, so bytes a row puts in front still belong to the prolog and bytes it appends come after
// the root.
QByteArray document(const QByteArray& href) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<?xml-stylesheet type=\"text/xsl\" "
           "href=\"" +
           href + "\"?>\n<文書>本文</文書>\n";
}

enum class Endian { Little, Big };

// Writes each UTF-16 code unit as two bytes, without a byte-order mark. "<" (U+003C) becomes 3C 00
// in little-endian order and 00 3C in big-endian order; a character above U+FFFF is two QChars and
// so takes four bytes.
QByteArray utf16(const QByteArray& utf8, Endian endian = Endian::Little) {
    QByteArray bytes;
    for (const QChar c : QString::fromUtf8(utf8)) {
        const char high = static_cast<char>(c.unicode() >> 8);
        const char low = static_cast<char>(c.unicode() & 0xFF);
        bytes.append(endian == Endian::Little ? low : high)
            .append(endian == Endian::Little ? high : low);
    }
    return bytes;
}

// The mark is U+FEFF in the chosen byte order, so it must agree with the order passed on to
// utf16().
QByteArray utf16_with_bom(const QByteArray& utf8, Endian endian = Endian::Little) {
    return (endian == Endian::Little ? QByteArray("\xFF\xFE") : QByteArray("\xFE\xFF")) +
           utf16(utf8, endian);
}

QString detected(const Tree& tree, const QString& xml) {
    const auto found = detect_xml_stylesheet(tree.native(xml));
    // In one notation: on Windows, names are joined to a folder with backslashes.
    return found ? QDir::fromNativeSeparators(decode_native_path(QByteArray::fromStdString(*found)))
                 : QStringLiteral("<none>");
}

}  // namespace

// Detection on real files: the XML file is always D/doc.xml below a fresh folder $ROOT.
class StylesheetDetectionTest : public QObject {
    Q_OBJECT

private slots:
    void finds_the_stylesheet_file_data();
    void finds_the_stylesheet_file();
    void gives_nothing_for_an_xml_path_that_is_no_file_data();
    void gives_nothing_for_an_xml_path_that_is_no_file();
    void stops_at_a_permission_error_on_the_first_candidate();
    void reads_file_after_file_with_one_buffer();
    void finds_the_package_stylesheet_under_another_spelling_data();
    void finds_the_package_stylesheet_under_another_spelling();
};

void StylesheetDetectionTest::finds_the_stylesheet_file_data() {
    QTest::addColumn<QByteArray>("xml");
    QTest::addColumn<QStringList>("entries");
    QTest::addColumn<QString>("expected");

    // The expected path is given as UTF-8 because several rows hold Japanese names. Its $ROOT
    // stays in place here and is replaced by the test function.
    const auto row = [](const char* name, const QByteArray& xml, const QStringList& entries,
                        const char* expected) {
        QTest::newRow(name) << xml << entries << QString::fromUtf8(expected);
    };
    row("beside the XML file", document("style.xsl"), {"D/style.xsl"}, "$ROOT/D/style.xsl");
    row("missing file", document("style.xsl"), {"D/other.xsl"}, "<none>");
    // Detection has two candidates: the whole reference below the XML file's folder, then its last
    // name directly beside the XML file. Here both exist and the first must win.
    row("first candidate in a folder", document("style/a.xsl"), {"D/style/a.xsl", "D/a.xsl"},
        "$ROOT/D/style/a.xsl");
    // With no folder D/style, the first candidate D/style/a.xsl is missing and the last name,
    // a.xsl, is tried in D.
    row("second candidate beside", document("style/a.xsl"), {"D/a.xsl"}, "$ROOT/D/a.xsl");
    // The result is the joined path, not a normalized one: callers get D/../common/a.xsl rather
    // than common/a.xsl.
    row(".. kept in the result", document("../common/a.xsl"), {"common/a.xsl"},
        "$ROOT/D/../common/a.xsl");
    row(".. missing, second candidate", document("../common/a.xsl"), {"D/a.xsl"}, "$ROOT/D/a.xsl");
#ifdef Q_OS_WIN
    // Windows folds ".." on the path's text: the missing folder is never looked for.
    row(".. through a missing folder", document("nowhere/../a.xsl"), {"D/a.xsl"},
        "$ROOT/D/nowhere/../a.xsl");
#else
    // Here the system walks the path folder by folder, so D/nowhere must exist before ".." can
    // leave it. The first candidate fails and a.xsl beside the XML file is found instead.
    row(".. through a missing folder", document("nowhere/../a.xsl"), {"D/a.xsl"}, "$ROOT/D/a.xsl");
#endif
    // The relative reference is taken apart into names: the ".", the empty parts between doubled
    // separators and the trailing separator drop out, leaving style and a.xsl.
    row("doubled and trailing separators", document(".//style//a.xsl/"), {"D/style/a.xsl"},
        "$ROOT/D/style/a.xsl");
    // Unlike a relative reference, an absolute one is not rebuilt from its parts, so the doubled
    // separator and the "." must survive in the result.
    row("absolute, returned as written", document("$ROOT//abs/./a.xsl"), {"abs/a.xsl"},
        "$ROOT//abs/./a.xsl");
    row("absolute missing, second candidate", document("/nonexistent/a.xsl"), {"D/a.xsl"},
        "$ROOT/D/a.xsl");
    // Nothing is fetched: the address is handled like a path whose first candidate is missing, and
    // its last part, a.xsl, is looked for beside the XML file.
    row("web address, second candidate", document("https://example.com/x/a.xsl"), {"D/a.xsl"},
        "$ROOT/D/a.xsl");
    row("web address, nothing beside", document("https://example.com/x/a.xsl"), {}, "<none>");
    // The query is not cut off, so the name sought is "a.xsl?v=2" and the existing a.xsl does not
    // match it.
    row("query in the name", document("a.xsl?v=2"), {"D/a.xsl"}, "<none>");
#ifndef Q_OS_WIN  // Windows names cannot hold a question mark.
    row("name with a question mark", document("a.xsl?v=2"), {"D/a.xsl?v=2"}, "$ROOT/D/a.xsl?v=2");
#endif
    // Entity references are left unresolved. This row and the next form a pair: the file with the
    // literal name is found, the file with the resolved name is not.
    row("&amp; looked for literally", document("a&amp;b.xsl"), {"D/a&amp;b.xsl"},
        "$ROOT/D/a&amp;b.xsl");
    row("&amp; is not &", document("a&amp;b.xsl"), {"D/a&b.xsl"}, "<none>");
    row("%20 looked for literally", document("a%20b.xsl"), {"D/a%20b.xsl"}, "$ROOT/D/a%20b.xsl");
    row("%20 is not a space", document("a%20b.xsl"), {"D/a b.xsl"}, "<none>");
    row("CSS file", "<?xml-stylesheet type=\"text/css\" href=\"style.css\"?><doc/>",
        {"D/style.css"}, "$ROOT/D/style.css");
    // Either kind of quote closes the value, so the reference is just "O". The next row proves it
    // by offering a file of that name.
    row("O'Brien ends at the apostrophe", document("O'Brien.xsl"), {"D/O'Brien.xsl"}, "<none>");
    row("O'Brien finds a file named O", document("O'Brien.xsl"), {"D/O"}, "$ROOT/D/O");
    row("Japanese names", document("様式/表示.xsl"), {"D/様式/表示.xsl"}, "$ROOT/D/様式/表示.xsl");
    // A candidate must be a file. The entry's trailing slash makes D/sub a folder, and a reference
    // without a folder part has no different second candidate to fall back on.
    row("value is a directory", document("sub"), {"D/sub/"}, "<none>");
    row("value is a directory, second candidate", document("x/sub"), {"D/x/sub/", "D/sub"},
        "$ROOT/D/sub");
    // Once separators and dots are dropped no name is left to look for, and the folder D itself
    // must not be returned.
    row("value of separators and dots", document("./"), {}, "<none>");
    // A link is followed to test that it leads to a file, but the path given back is the link's
    // own, not that of real.xsl.
    row("symbolic link to a file", document("link.xsl"), {"D/real.xsl", "D/link.xsl->real.xsl"},
        "$ROOT/D/link.xsl");
    row("dangling link", document("link.xsl"), {"D/link.xsl->missing.xsl"}, "<none>");
    row("link to a folder", document("link.xsl"), {"D/sub/", "D/link.xsl->sub"}, "<none>");
    // Errors that mean "nothing there" let the second candidate be tried.
    row("loop of links", document("x/loop.xsl"), {"D/x/loop.xsl->loop.xsl", "D/loop.xsl"},
        "$ROOT/D/loop.xsl");
    row("path through a file", document("a.xsl/b.xsl"), {"D/a.xsl", "D/b.xsl"}, "$ROOT/D/b.xsl");
    // 300 bytes exceed the 255 that common file systems allow for one name, so the system reports
    // an error other than "no such file".
    row("name too long for the system", document(QByteArray(300, 'n') + "/b.xsl"), {"D/b.xsl"},
        "$ROOT/D/b.xsl");
    // A NUL byte is valid UTF-8; the candidate "a\0b.xsl" must not be tested as "a".
    row("NUL inside the name", document(QByteArray("a\0b.xsl", 7)), {"D/a"}, "<none>");
    // The instruction is chosen before any file is looked for. A missing file does not send
    // detection on to the next instruction, although b.xsl exists.
    row("first instruction's file missing",
        document("missing.xsl") + "<?xml-stylesheet href=\"b.xsl\"?>", {"D/b.xsl"}, "<none>");
    // Only the instructions of the prolog count, as XML reads them.
    row("commented-out instruction passed over",
        "<!-- <?xml-stylesheet href=\"old.xsl\"?> -->" + document("new.xsl"),
        {"D/old.xsl", "D/new.xsl"}, "$ROOT/D/new.xsl");
    row("comment with dashes and > inside",
        "<!-- a - > -- <?xml-stylesheet href=\"old.xsl\"?> --->" + document("new.xsl"),
        {"D/old.xsl", "D/new.xsl"}, "$ROOT/D/new.xsl");
    // The shortest comment: its closing "-->" follows the opening "<!--" at once, so a search for
    // the end must start right after the four opening characters.
    row("empty comment", "<!---->" + document("new.xsl"), {"D/new.xsl"}, "$ROOT/D/new.xsl");
    row("inside CDATA after the root", "<doc><![CDATA[<?xml-stylesheet href=\"c.xsl\"?>]]></doc>",
        {"D/c.xsl"}, "<none>");
    row("after the root element", "<doc/><?xml-stylesheet href=\"late.xsl\"?>", {"D/late.xsl"},
        "<none>");
    row("inside the root element", "<doc><?xml-stylesheet href=\"in.xsl\"?></doc>", {"D/in.xsl"},
        "<none>");
    // Three decoys stand in the subset: an instruction, a comment holding "]>" and an entity value
    // holding "]>". Taking either "]>" for the end of the DOCTYPE would expose c.xsl or e.xsl, and
    // all the files exist so that a wrong choice shows in the result.
    row("internal subset passed over",
        "<?xml version=\"1.0\"?><!DOCTYPE doc [\n<?xml-stylesheet href=\"old.xsl\"?>\n"
        "<!-- ]> <?xml-stylesheet href='c.xsl'?> -->\n"
        "<!ENTITY e \"]><?xml-stylesheet href='e.xsl'?>\">\n]>\n"
        "<?xml-stylesheet href=\"new.xsl\"?><doc/>",
        {"D/old.xsl", "D/c.xsl", "D/e.xsl", "D/new.xsl"}, "$ROOT/D/new.xsl");
    row("only in the internal subset", "<!DOCTYPE doc [<?xml-stylesheet href=\"old.xsl\"?>]><doc/>",
        {"D/old.xsl"}, "<none>");
    // Quoted literals outside and inside the subset hold ">" and "]>". Those characters end
    // nothing while a quote is open, and white space may stand between the real "]" and ">".
    row("DOCTYPE literals with ] and >",
        "<!DOCTYPE doc SYSTEM \"a>b]\" [<!ATTLIST doc a CDATA ']>'>] >"
        "<?xml-stylesheet href=\"new.xsl\"?><doc/>",
        {"D/new.xsl"}, "$ROOT/D/new.xsl");
    row("DOCTYPE without a subset",
        "<!DOCTYPE doc PUBLIC \"-//x//y\" 'd.dtd'><?xml-stylesheet href=\"new.xsl\"?><doc/>",
        {"D/new.xsl"}, "$ROOT/D/new.xsl");
    // The first "?>" closes the instruction named other, so the stylesheet instruction is merely
    // part of its data.
    row("inside another instruction", "<?other <?xml-stylesheet href=\"a.xsl\"?><doc/>",
        {"D/a.xsl"}, "<none>");
    row("instruction after another instruction", "<?other a?>" + document("a.xsl"), {"D/a.xsl"},
        "$ROOT/D/a.xsl");
    row("text before the root ends the prolog", "x<?xml-stylesheet href=\"a.xsl\"?><doc/>",
        {"D/a.xsl"}, "<none>");
    // The end of the file ends the prolog just as a root element would, and the instruction before
    // it still counts.
    row("no root element", "<?xml-stylesheet href=\"a.xsl\"?>", {"D/a.xsl"}, "$ROOT/D/a.xsl");
    row("unterminated instruction", "<?xml-stylesheet href=\"a.xsl\">", {"D/a.xsl"}, "<none>");
#ifndef Q_OS_WIN  // Windows names cannot hold a question mark.
    // Detection cuts the instruction at the first "?>", quotes or not. What remains is href="a
    // with no closing quote, hence no reference, although the file a?>b exists.
    row("value holding ?> ends the instruction", "<?xml-stylesheet href=\"a?>b\"?><doc/>",
        {"D/a?>b"}, "<none>");
#endif
    // Instructions marked alternate="yes" give way to one without the mark, wherever it stands
    // among them.
    row("alternate passed over for a later one",
        "<?xml-stylesheet alternate=\"yes\" href=\"alt.xsl\"?>" + document("main.xsl"),
        {"D/alt.xsl", "D/main.xsl"}, "$ROOT/D/main.xsl");
    // With no other instruction to prefer, the earliest alternate is used. The two rows' worth of
    // attribute orders and quotes here also show that neither matters.
    row("the first of only alternates",
        "<?xml-stylesheet href=\"alt1.xsl\" alternate=\"yes\"?>"
        "<?xml-stylesheet href='alt2.xsl' alternate='yes'?><doc/>",
        {"D/alt1.xsl", "D/alt2.xsl"}, "$ROOT/D/alt1.xsl");
    row("alternate=\"no\" counts",
        "<?xml-stylesheet alternate=\"no\" href=\"a.xsl\"?>" + document("b.xsl"),
        {"D/a.xsl", "D/b.xsl"}, "$ROOT/D/a.xsl");
    // The preferred instruction is settled from the text alone. Its missing file therefore ends
    // the search, and the alternate is no fallback even though its file exists.
    row("the non-alternate missing: no value",
        "<?xml-stylesheet href=\"missing.xsl\"?><?xml-stylesheet alternate=\"yes\" "
        "href=\"alt.xsl\"?><doc/>",
        {"D/alt.xsl"}, "<none>");
    // An instruction without a usable reference is treated as if it were absent, unlike one whose
    // file is missing.
    row("empty href passed over", "<?xml-stylesheet href=\"\"?>" + document("b.xsl"), {"D/b.xsl"},
        "$ROOT/D/b.xsl");
    // The file's text.
    row("byte-order mark", "\xEF\xBB\xBF" + document("style.xsl"), {"D/style.xsl"},
        "$ROOT/D/style.xsl");
    row("CR-only line ends",
        "<?xml version=\"1.0\"?>\r<?xml-stylesheet\rhref=\"style.xsl\"\r?>\r<doc/>\r",
        {"D/style.xsl"}, "$ROOT/D/style.xsl");
#ifndef Q_OS_WIN  // Windows names cannot hold a line feed.
    // Line ends are normalized before the value is read, so CR LF in the document matches a file
    // whose name holds a single LF.
    row("CR LF inside the value read as LF", document("a\r\nb.xsl"), {"D/a\nb.xsl"},
        "$ROOT/D/a\nb.xsl");
#endif
    // The prolog's text must be valid; what follows the root element's start tag is not read.
    row("one invalid byte after the instruction",
        "<?xml-stylesheet href=\"style.xsl\"?><!-- \xFF --><doc/>", {"D/style.xsl"}, "<none>");
    // E6 announces a three-byte sequence and the file ends after two. No root element stops the
    // reading earlier, so the cut sequence makes the whole text invalid.
    row("truncated sequence at the very end", "<?xml-stylesheet href=\"style.xsl\"?>\xE6\x96",
        {"D/style.xsl"}, "<none>");
    // ED A0 80 would stand for U+D800. UTF-8 does not allow surrogates to be encoded, so the bytes
    // count as invalid although their pattern looks regular.
    row("encoded surrogate", "<?xml-stylesheet href=\"style.xsl\"?>\xED\xA0\x80<doc/>",
        {"D/style.xsl"}, "<none>");
    row("invalid bytes after the root's start tag not read",
        document("style.xsl") + "<p>\xFF\xED\xA0\x80</p>\xE6", {"D/style.xsl"},
        "$ROOT/D/style.xsl");
    // Files not stored in UTF-8 are searched in their text, decoded as an XML processor does.
    row("UTF-16 with byte-order mark", utf16_with_bom(document("style.xsl")), {"D/style.xsl"},
        "$ROOT/D/style.xsl");
    row("UTF-16 big-endian, Japanese name", utf16_with_bom(document("様式.xsl"), Endian::Big),
        {"D/様式.xsl"}, "$ROOT/D/様式.xsl");
    // The document starts with "<?", stored as 3C 00 3F 00. The zero bytes reveal both the width
    // and the byte order without a mark.
    row("UTF-16 without byte-order mark", utf16(document("style.xsl")), {"D/style.xsl"},
        "$ROOT/D/style.xsl");
    // The single byte "x" is half a code unit. With no root element before it, it belongs to the
    // text that must be valid.
    row("UTF-16 of odd length", utf16_with_bom("<?xml-stylesheet href=\"style.xsl\"?>") + "x",
        {"D/style.xsl"}, "<none>");
    // 00 DC is U+DC00 in little-endian order, a low surrogate with no high one before it. The
    // explicit length 2 is needed because the first byte is zero and would otherwise end the
    // string.
    row("UTF-16 with a lone surrogate",
        utf16_with_bom("<?xml-stylesheet href=\"style.xsl\"?>") + QByteArray("\x00\xDC", 2) +
            utf16("<doc/>"),
        {"D/style.xsl"}, "<none>");
    // The same lone surrogate and an odd final byte, but behind the root's start tag, where
    // reading has already stopped.
    row("UTF-16, a lone surrogate after the root's start tag",
        utf16_with_bom(document("style.xsl")) + QByteArray("\x00\xDC", 2) + "x", {"D/style.xsl"},
        "$ROOT/D/style.xsl");
    row("Shift_JIS with Japanese text",
        "<?xml version=\"1.0\" encoding=\"Shift_JIS\"?><?xml-stylesheet href=\"style.xsl\"?>"
        "<doc>\x8C\xF6\x95\xB6\x8F\x91</doc>",
        {"D/style.xsl"}, "$ROOT/D/style.xsl");
    // 様式①㈱.xsl: ① and ㈱ exist only in the Windows table.
    row("Shift_JIS name with Windows characters",
        "<?xml version='1.0' encoding='shift_jis'?><?xml-stylesheet "
        "href='\x97\x6C\x8E\xAE\x87\x40\x87\x8A.xsl'?><a/>",
        {"D/様式①㈱.xsl"}, "$ROOT/D/様式①㈱.xsl");
    // Two bytes from the extension range must decode to the one character 髙, or the file name
    // would not match.
    row("Windows-31J with the NEC-selected IBM extension 髙",
        "<?xml version='1.0' encoding='Windows-31J'?><?xml-stylesheet href='\xFB\xFC.xsl'?><a/>",
        {"D/髙.xsl"}, "$ROOT/D/髙.xsl");
#ifdef Q_OS_WIN
    // A backslash separates folders on Windows.
    row("Shift_JIS byte 0x5C is a backslash",
        "<?xml version='1.0' encoding='Shift_JIS'?><?xml-stylesheet "
        "href='a\\b.xsl'?><a>\x95\xB6</a>",
        {"D/a/b.xsl"}, "$ROOT/D/a/b.xsl");
#else
    // Byte 5C decodes to a backslash, not to a yen sign. Outside Windows that is an ordinary
    // character in a name, so the file sought is the single name a\b.xsl.
    row("Shift_JIS byte 0x5C is a backslash",
        "<?xml version='1.0' encoding='Shift_JIS'?><?xml-stylesheet "
        "href='a\\b.xsl'?><a>\x95\xB6</a>",
        {"D/a\\b.xsl"}, "$ROOT/D/a\\b.xsl");
#endif
    // The bad pair stands in a comment before the root, so it spoils the prolog although the
    // reference itself is plain ASCII.
    row("Shift_JIS with an invalid sequence",
        "<?xml version='1.0' encoding='Shift_JIS'?><?xml-stylesheet "
        "href='style.xsl'?><!--\x85\x40--><a/>",
        {"D/style.xsl"}, "<none>");
    row("EUC-JP with Japanese name",
        "<?xml version=\"1.0\" encoding=\"EUC-JP\"?>\n<?xml-stylesheet "
        "href=\"\xCD\xCD\xBC\xB0.xsl\"?><a/>",
        {"D/様式.xsl"}, "$ROOT/D/様式.xsl");
    row("ISO-8859-1 name with é",
        "<?xml version='1.0' encoding='ISO-8859-1'?><?xml-stylesheet href='caf\xE9.xsl'?><a/>",
        {"D/café.xsl"}, "$ROOT/D/café.xsl");
    // E9 lies above 7F, so it cannot occur in the declared encoding. It is not quietly read as
    // ISO-8859-1, in which the previous row accepts it.
    row("US-ASCII declared over a high byte",
        "<?xml version='1.0' encoding='US-ASCII'?><?xml-stylesheet "
        "href='style.xsl'?><!--\xE9--><a/>",
        {"D/style.xsl"}, "<none>");
    // E9 is a letter in KOI8-R, so the text is valid as declared; the result is empty because the
    // encoding is not one that detection handles.
    row("an encoding not read",
        "<?xml version='1.0' encoding='KOI8-R'?><?xml-stylesheet href='style.xsl'?><!--\xE9--><a/>",
        {"D/style.xsl"}, "<none>");
    // The declaration is taken at its word: the bytes form valid Shift_JIS, yet no other encoding
    // is tried once UTF-8 fails.
    row("UTF-8 declared over invalid bytes",
        "<?xml version='1.0' encoding='utf-8'?><?xml-stylesheet "
        "href='style.xsl'?><!--\x95\xB6--><a/>",
        {"D/style.xsl"}, "<none>");
    // The byte-order mark outranks the declaration. The text is read as UTF-8, in which 95 B6 is
    // invalid.
    row("Shift_JIS declared after a UTF-8 mark",
        "\xEF\xBB\xBF<?xml version='1.0' encoding='Shift_JIS'?><?xml-stylesheet "
        "href='style.xsl'?><!--\x95\xB6--><a/>",
        {"D/style.xsl"}, "<none>");
    // A declaration counts only as the very first characters. The leading space voids it, so the
    // file is read as UTF-8 and 95 B6 is invalid there.
    row("declaration not at the start",
        " <?xml version='1.0' encoding='Shift_JIS'?><?xml-stylesheet "
        "href='style.xsl'?><!--\x95\xB6--><a/>",
        {"D/style.xsl"}, "<none>");
    // The value is split into folder and name after decoding. The folder from the reference does
    // not exist, which leaves a.xsl beside the XML file as the second candidate.
    row("Shift_JIS, candidate rules on the decoded value",
        "<?xml version='1.0' encoding='Shift_JIS'?><?xml-stylesheet "
        "href='\x97\x6C\x8E\xAE/a.xsl'?><a>\x95\xB6</a>",
        {"D/a.xsl"}, "$ROOT/D/a.xsl");
    row("Shift_JIS with ASCII only",
        "<?xml version=\"1.0\" encoding=\"Shift_JIS\"?><?xml-stylesheet "
        "href=\"style.xsl\"?><doc>ASCII</doc>",
        {"D/style.xsl"}, "$ROOT/D/style.xsl");
    row("empty file", "", {"D/style.xsl"}, "<none>");
    // The file is read in pieces of 256 KiB: instructions and characters cut between two
    // pieces are read whole.
    constexpr int piece = 256 << 10;
    // 262144 - 10 spaces leave room for ten bytes, so the first piece ends in "<?xml vers" and the
    // rest of the document comes with the second. Leading white space does not end the prolog.
    row("instruction across pieces", QByteArray(piece - 10, ' ') + document("style.xsl"),
        {"D/style.xsl"}, "$ROOT/D/style.xsl");
    row("UTF-8 characters across pieces",
        "<!--" + QByteArray("様").repeated(piece / 3) + " -->" + document("様式.xsl"),
        {"D/様式.xsl"}, "$ROOT/D/様式.xsl");
    // A piece ends between the surrogates of 𠀋 (U+2000B).
    row("UTF-16 surrogates across pieces",
        utf16_with_bom("<!-- " + QByteArray("様𠀋").repeated(piece / 6 + 1) + " -->" +
                       document("様式.xsl")),
        {"D/様式.xsl"}, "$ROOT/D/様式.xsl");
    // The declaration has 42 bytes, so the two-byte characters start at byte 46 after "<!--" and
    // at byte 47 after "<!-- ". The extra space shifts them by one, so that in one of the two rows
    // the end of the first piece, at 262144, falls between the two bytes of a character.
    for (const QByteArray& open : {QByteArray("<!--"), QByteArray("<!-- ")}) {
        const QByteArray name = "Shift_JIS characters across pieces after " + open;
        QTest::newRow(name.constData())
            << "<?xml version='1.0' encoding='Shift_JIS'?>" + open +
                   QByteArray("\x97\x6C").repeated(piece / 2) +
                   "--><?xml-stylesheet href='\x97\x6C\x8E\xAE.xsl'?><a/>"
            << QStringList{"D/様式.xsl"} << QStringLiteral("$ROOT/D/様式.xsl");
    }
    // 1048576 letters in the title alone reach the limit, and the markup around them exceeds it.
    // The overlong instruction is skipped like a foreign one, and the next one decides although
    // big.xsl exists.
    row("instruction longer than 1 MiB passed over",
        "<?xml-stylesheet title=\"" + QByteArray(1 << 20, 'x') +
            "\" href=\"big.xsl\"?><?xml-stylesheet href=\"small.xsl\"?><doc/>",
        {"D/big.xsl", "D/small.xsl"}, "$ROOT/D/small.xsl");
}

// Runs once per row: the placeholder is filled in on both sides, the XML file and its surroundings
// are written, and the detected path is compared with the expected one.
void StylesheetDetectionTest::finds_the_stylesheet_file() {
    QFETCH(QByteArray, xml);
    QFETCH(QStringList, entries);
    QFETCH(QString, expected);
    // An entry "a->b" asks for a symbolic link, so rows with such entries are skipped under Wine
    // before any file is made.
    if (!entries.filter(QStringLiteral("->")).isEmpty()) {
        QSKIP_UNDER_WINE(WINE_SYMBOLIC_LINKS);
    }
    Tree tree;
    const QByteArray root = encode_native_path(tree.root());
    // The root goes in as native path bytes, since it becomes part of the file's content.
    // replace() changes its object, hence the copy. It matches ASCII bytes, so it suits rows
    // stored in an ASCII-compatible encoding, not UTF-16.
    tree.add(QStringLiteral("D/doc.xml"), QByteArray(xml).replace("$ROOT", root));
    for (const auto& entry : entries) {
        tree.add(QString(entry).replace(QStringLiteral("$ROOT"), tree.root()));
    }
    QCOMPARE(detected(tree, QStringLiteral("D/doc.xml")),
             QString(expected).replace(QStringLiteral("$ROOT"), tree.root()));
}

void StylesheetDetectionTest::gives_nothing_for_an_xml_path_that_is_no_file_data() {
    QTest::addColumn<QString>("entry");
    QTest::addColumn<QString>("xml");
    QTest::addColumn<QString>("why");
    QTest::newRow("missing") << "D/style.xsl"
                             << "D/doc.xml"
                             << "no such file";
    QTest::newRow("a folder") << "D/doc.xml/"
                              << "D/doc.xml"
                              << "a directory cannot be read";
    QTest::newRow("below a file") << "D/file"
                                  << "D/file/doc.xml"
                                  << "a component is no folder";
    QTest::newRow("dangling link") << "D/doc.xml->gone.xml"
                                   << "D/doc.xml"
                                   << "nothing behind the link";
}

// D/style.xsl is present in each row, so an empty result comes from the XML path itself and not
// from a lack of stylesheets.
void StylesheetDetectionTest::gives_nothing_for_an_xml_path_that_is_no_file() {
    QFETCH(QString, entry);
    QFETCH(QString, xml);
    if (entry.contains(QStringLiteral("->"))) {
        QSKIP_UNDER_WINE(WINE_SYMBOLIC_LINKS);
    }
    Tree tree;
    tree.add(entry);
    tree.add(QStringLiteral("D/style.xsl"));
    QCOMPARE(detected(tree, xml), QStringLiteral("<none>"));
}

// A permission error is no "nothing there": detection ends without trying the second
// candidate, although that one exists.
void StylesheetDetectionTest::stops_at_a_permission_error_on_the_first_candidate() {
    // Some accounts, such as root on Unix, can read whatever the permissions say. There the lock
    // would have no effect and the test could prove nothing.
    QSKIP_UNLESS_ACCESS_CAN_BE_TAKEN();
    Tree tree;
    tree.add(QStringLiteral("D/doc.xml"), document("locked/inner/a.xsl"));
    tree.add(QStringLiteral("D/a.xsl"));
    tree.add(QStringLiteral("D/locked/inner/a.xsl"));
    // Control run before locking: the first candidate is found while its folder is open, so the
    // later empty result is due to the lock alone.
    QCOMPARE(
        detected(tree, QStringLiteral("D/doc.xml")),
        QStringLiteral("$ROOT/D/locked/inner/a.xsl").replace(QStringLiteral("$ROOT"), tree.root()));
    // The optional lets the lock be lifted at a chosen moment. Being declared after the tree, it
    // is also destroyed before the tree when QVERIFY leaves the function early.
    std::optional<platform::test_support::NoAccess> locked;
    locked.emplace(tree.native(QStringLiteral("D/locked")));
    QVERIFY(locked->taken());
    const auto result = detected(tree, QStringLiteral("D/doc.xml"));
    // Access returns before the comparison, because QCOMPARE leaves the function on failure.
    locked.reset();
    QCOMPARE(result, QStringLiteral("<none>"));
}

// In a package (the root: $ROOT, or D where a row says so), a reference as Windows tools and
// browsers leave it: percent-encoded, with backslashes, a drive path, another letter case or
// Unicode normalization. The literal name wins; nothing outside the root is found.
void StylesheetDetectionTest::finds_the_package_stylesheet_under_another_spelling_data() {
    QTest::addColumn<QByteArray>("xml");
    QTest::addColumn<QString>("root");
    QTest::addColumn<QStringList>("entries");
    QTest::addColumn<QString>("expected");

    const auto row = [](const char* name, const QByteArray& xml, const char* root,
                        const QStringList& entries, const QString& expected) {
        QTest::newRow(name) << xml << QString::fromUtf8(root) << entries << expected;
    };
    // が composed (U+304C) and decomposed (か U+304B, then U+3099).
    const QString composed = QString::fromUtf8("\xE3\x81\x8C");
    // Both spellings look the same on screen, so the bytes are written out to keep an editor from
    // normalizing one into the other.
    const QString decomposed = QString::fromUtf8("\xE3\x81\x8B\xE3\x82\x99");
    row("percent-encoded", document("%E9%80%9A%E7%9F%A5.xsl"), "", {"D/通知.xsl"},
        "$ROOT/D/通知.xsl");
    // %41 decodes to A, and both files exist. Decoding is a fallback for when the name as written
    // is not there.
    row("the literal name wins over the decoded one", document("%41.xsl"), "",
        {"D/%41.xsl", "D/A.xsl"}, "$ROOT/D/%41.xsl");
    row("percent-encoded folder", document("%E6%A7%98%E5%BC%8F/a.xsl"), "", {"D/様式/a.xsl"},
        "$ROOT/D/様式/a.xsl");
    row("backslashes", document("xsl\\b.xsl"), "", {"D/xsl/b.xsl"}, "$ROOT/D/xsl/b.xsl");
    row("Shift_JIS 0x5C separates",
        "<?xml version='1.0' encoding='Shift_JIS'?><?xml-stylesheet "
        "href='a\\b.xsl'?><a>\x95\xB6</a>",
        "", {"D/a/b.xsl"}, "$ROOT/D/a/b.xsl");
    // The folders of the foreign drive path mean nothing here; after splitting at the backslashes,
    // its last name d.xsl is looked for in D.
    row("drive path: its file beside", document("C:\\Users\\山田\\Desktop\\d.xsl"), "", {"D/d.xsl"},
        "$ROOT/D/d.xsl");
    row("file URL of a drive path, percent-encoded",
        document("file:///C:/Users/%E5%B1%B1%E7%94%B0/%E9%80%9A%E7%9F%A5.xsl"), "", {"D/通知.xsl"},
        "$ROOT/D/通知.xsl");
    // With D as the root, the existing ../a.xsl lies outside and is treated as absent. The search
    // then continues with D/a.xsl instead of giving up.
    row("a candidate outside the root counts as missing", document("../a.xsl"), "D",
        {"a.xsl", "D/a.xsl"}, "$ROOT/D/a.xsl");
    // %2E%2E decodes to "..", so the boundary has to be checked on the decoded path. The file
    // exists one level above D, which makes an escape visible.
    row("decoded name escaping the root", document("%2E%2E/secret.xsl"), "D", {"secret.xsl"},
        "<none>");
    // Here the separator is encoded too: before decoding, the reference is one harmless-looking
    // name without any folder part.
    row("decoded name with a separator escaping the root", document("%2E%2E%2Fsecret.xsl"), "D",
        {"secret.xsl"}, "<none>");
    row("another case beside the root", document("../Secret.xsl"), "D", {"secret.xsl"}, "<none>");
    row("nothing under any spelling", document("x/Missing.xsl"), "", {"D/other.xsl"}, "<none>");
    // The path given back carries the name as it stands in the folder, decomposed, rather than the
    // composed form in the reference. The next row checks the opposite direction.
    row("NFD file, NFC reference", document(composed.toUtf8() + ".xsl"), "",
        {"D/" + decomposed + ".xsl"}, "$ROOT/D/" + decomposed + ".xsl");
    row("NFC file, NFD reference", document(decomposed.toUtf8() + ".xsl"), "",
        {"D/" + composed + ".xsl"}, "$ROOT/D/" + composed + ".xsl");
#ifdef Q_OS_WIN
    // Windows finds a name in any case by itself, and gives the name back as written.
    row("another case", document("F.xsl"), "", {"D/f.xsl"}, "$ROOT/D/F.xsl");
    row("another case in each folder", document("XSL/Sub/F.xsl"), "", {"D/xsl/sub/f.xsl"},
        "$ROOT/D/XSL/Sub/F.xsl");
    row("another case, through .. inside the root", document("../Common/A.xsl"), "",
        {"common/a.xsl"}, "$ROOT/D/../Common/A.xsl");
    row("drive path in another case", document("C:\\x\\D.XSL"), "", {"D/d.xsl"}, "$ROOT/D/D.XSL");
#else
    row("another case", document("F.xsl"), "", {"D/f.xsl"}, "$ROOT/D/f.xsl");
    // Each part of the path is matched on its own, and each takes the spelling found on disk.
    row("another case in each folder", document("XSL/Sub/F.xsl"), "", {"D/xsl/sub/f.xsl"},
        "$ROOT/D/xsl/sub/f.xsl");
    // The ".." step is kept as written while the names after it are matched without regard to
    // case, since common still lies inside the root.
    row("another case, through .. inside the root", document("../Common/A.xsl"), "",
        {"common/a.xsl"}, "$ROOT/D/../common/a.xsl");
    row("drive path in another case", document("C:\\x\\D.XSL"), "", {"D/d.xsl"}, "$ROOT/D/d.xsl");
    // Names Windows could not hold side by side.
    row("the literal name wins over another case", document("F.xsl"), "", {"D/F.xsl", "D/f.xsl"},
        "$ROOT/D/F.xsl");
    // Neither file is the literal F.xsl and both match it equally well. An ambiguous match gives
    // no result rather than an arbitrary one.
    row("two names in another case: none", document("F.xsl"), "", {"D/f.xsl", "D/f.XSL"}, "<none>");
    row("the literal backslash name wins", document("xsl\\b.xsl"), "",
        {"D/xsl\\b.xsl", "D/xsl/b.xsl"}, "$ROOT/D/xsl\\b.xsl");
    // link/F.xsl reads as if it were inside D, but the folder behind the link is outside, so the
    // search for another case must not enter it.
    row("another case through a link out of the root", document("link/F.xsl"), "D",
        {"outside/f.xsl", "D/link->../outside"}, "<none>");
    // A folder outside is never searched, even for a link that leads back in.
    row("another case looked for outside the root", document("../outside/link.xsl"), "D",
        {"D/x.xsl", "outside/Link.xsl->../D/x.xsl"}, "<none>");
#endif
}

// The XML bytes are written unchanged, since no row here puts $ROOT into its document. An empty
// root column makes the tree's top folder the package.
void StylesheetDetectionTest::finds_the_package_stylesheet_under_another_spelling() {
    QFETCH(QByteArray, xml);
    QFETCH(QString, root);
    QFETCH(QStringList, entries);
    QFETCH(QString, expected);
    if (!entries.filter(QStringLiteral("->")).isEmpty()) {
        QSKIP_UNDER_WINE(WINE_SYMBOLIC_LINKS);
    }
    Tree tree;
    tree.add(QStringLiteral("D/doc.xml"), xml);
    tree.add_all(entries);
    SourceRoot package(tree.native(root));
    const auto found = detect_package_stylesheet(tree.native(QStringLiteral("D/doc.xml")), package);
    QCOMPARE(found
                 ? QDir::fromNativeSeparators(decode_native_path(QByteArray::fromStdString(*found)))
                 : QStringLiteral("<none>"),
             QString(expected).replace(QStringLiteral("$ROOT"), tree.root()));
}

// One buffer serves file after file: a short file read after a long one must not see the
// long one's remains, and a prolog of 20 MB is read through to its instruction.
void StylesheetDetectionTest::reads_file_after_file_with_one_buffer() {
    Tree tree;
    tree.add(QStringLiteral("long.xml"), QByteArray(100000, ' ') + document("style.xsl"));
    // 20 << 20 is 20971520 spaces, 80 full pieces of 256 KiB before the document begins.
    tree.add(QStringLiteral("very-long.xml"), QByteArray(20 << 20, ' ') + document("style.xsl"));
    tree.add(QStringLiteral("short.xml"), "<doc/>");
    tree.add(QStringLiteral("style.xsl"));
    // The stylesheet lies beside the XML files at the top of the tree, so one expected path serves
    // both long files.
    const QString style = tree.path(QStringLiteral("style.xsl"));
    // The order matters: short.xml follows each of the long files once, and the last two runs show
    // that a long file can follow another.
    for (const auto& [xml, expected] :
         {std::pair{"long.xml", style}, std::pair{"short.xml", QStringLiteral("<none>")},
          std::pair{"very-long.xml", style}, std::pair{"short.xml", QStringLiteral("<none>")},
          std::pair{"very-long.xml", style}, std::pair{"long.xml", style}}) {
        QCOMPARE(detected(tree, QString::fromLatin1(xml)), expected);
    }
}

// Makes a main() without an application object, which these tests do not need. The .moc include
// that follows is required because the Q_OBJECT class is defined in a .cpp file.
QTEST_APPLESS_MAIN(StylesheetDetectionTest)
#include "test_stylesheet_detection.moc"
