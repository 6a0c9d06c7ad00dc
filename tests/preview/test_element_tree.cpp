/*
 * Checks what read_xml and read_xml_file report to an XmlContent and how they fail. TreeDump takes
 * the callbacks and writes them as one compact string; parsed() returns that string, or "ERROR: "
 * and the failure, so that good and bad documents are compared in the same way. A slot whose name
 * ends in _data fills a table, and Qt Test runs the slot of the same name without the suffix once
 * for each row. The entity bomb and the million levels have no table and build their document in a
 * loop or by repetition. The file tests work on real files in a temporary folder.
 */
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <string>

#include "platform/native_path.h"
#include "preview/xml_reader.h"
#include "platform/system.h"
#include "tests/support/file_fixtures.h"
#include "tests/support/wine.h"

namespace {

// The element tree the content describes, in a compact form: (name @attribute=value
// "leading text" children...)"trailing text", each text shown only when it has a value.
class TreeDump : public XmlContent {
public:
    // Pending text came before this tag, so it must be written before the new parenthesis opens.
    // Only the root finds `out` empty and gets no space in front: <a><b/></a> gives "(a (b))".
    void start_element(const char* name, const char** attributes) override {
        close_text();
        if (!out.isEmpty()) {
            out += " ";
        }
        out += "(" + QByteArray::fromStdString(braced_name(name));
        // The array holds name, value, name, value and ends with a null pointer in a name's place,
        // hence the step of two and the test of the name alone.
        for (const char** attribute = attributes; *attribute != nullptr; attribute += 2) {
            out += " @" + QByteArray::fromStdString(braced_name(attribute[0])) + "=" + attribute[1];
        }
        // Set after close_text(), which still needed the value left by the previous tag.
        after_start_ = true;
    }
    // Writing the pending text before the parenthesis keeps it inside this element: in
    // <b><c/>t1</b> the text trails c but still belongs to b's content, giving (b (c)"t1").
    void end_element(const char*) override {
        close_text();
        out += ")";
        after_start_ = false;
    }
    // One run of text may arrive in several calls, for example around a reference or a chunk
    // boundary, so the pieces are collected until a tag ends the run. A string_view has no
    // terminating null, so its size is passed along.
    void text(std::string_view text) override {
        text_ += QByteArray(text.data(), qsizetype(text.size()));
    }

    // Complete once the root's end tag has been reported, because text is moved here only at a
    // tag.
    QByteArray out;

private:
    // A text after a start tag is that element's leading text, after an end tag the trailing
    // text of the element just closed.
    void close_text() {
        // An empty run writes nothing, not even quotes, so <a><b/></a> and an empty CDATA section
        // leave no trace of a text.
        if (!text_.isEmpty()) {
            out += (after_start_ ? " \"" : "\"") + text_ + "\"";
            text_.clear();
        }
    }
    // The text since the last tag.
    QByteArray text_;
    // Whether the last tag was a start tag; decides if text_ is written as leading or trailing
    // text.
    bool after_start_ = false;
};

// On failure the part of the tree collected before the error is dropped, so error rows compare the
// message alone.
QByteArray parsed(const QByteArray& document) {
    TreeDump dump;
    if (Result<> read = read_xml(document.toStdString(), dump); !read) {
        return "ERROR: " + QByteArray::fromStdString(read.failure());
    }
    return dump.out;
}

// The declaration takes 30 bytes before the encoding name and 3 after it. The error columns below
// count them: with Shift_JIS, `rest` starts at column 42.
QByteArray declared(const char* encoding, const QByteArray& rest) {
    return QByteArray("<?xml version=\"1.0\" encoding=\"") + encoding + "\"?>" + rest;
}

}  // namespace

class ElementTreeTest : public QObject {
    Q_OBJECT

private slots:
    void builds_the_tree_data() {
        QTest::addColumn<QByteArray>("document");
        QTest::addColumn<QByteArray>("tree");
        QTest::newRow("nesting") << QByteArray("<a><b>x</b></a>") << QByteArray("(a (b \"x\"))");
        // A default namespace applies to elements but not to attributes, so r becomes {urn:d}r
        // while y stays bare. The xmlns="" on c takes the default away again.
        QTest::newRow(
            "names in braces, declarations not attributes, unprefixed attribute in no namespace")
            << QByteArray(
                   "<r xmlns=\"urn:d\" xmlns:p=\"urn:p\" p:x=\"1\" y=\"2\"><p:c/><c "
                   "xmlns=\"\"/></r>")
            << QByteArray("({urn:d}r @{urn:p}x=1 @y=2 ({urn:p}c) (c))");
        // The xml prefix is bound by the namespace standard itself, so it resolves without a
        // declaration.
        QTest::newRow("the xml prefix")
            << QByteArray("<a xml:lang=\"ja\"/>")
            << QByteArray("(a @{http://www.w3.org/XML/1998/namespace}lang=ja)");
        // The written w suppresses its default "wd". The prefix of the defaulted p:q is resolved
        // through the xmlns:p of the start tag it is added to.
        QTest::newRow("defaults of the internal subset after the written attributes")
            << QByteArray(
                   "<!DOCTYPE a [<!ATTLIST a d CDATA \"dv\" w CDATA \"wd\" p:q CDATA \"pq\">]>"
                   "<a xmlns:p=\"urn:p\" z=\"1\" w=\"written\"/>")
            << QByteArray("(a @z=1 @w=written @d=dv @{urn:p}q=pq)");
        // The entity's markup is parsed as content: "before " and "in " join into a's leading
        // text, " after" and " end" into b's trailing text.
        QTest::newRow("entity with markup becomes elements and text")
            << QByteArray(
                   "<!DOCTYPE a [<!ENTITY e \"in <b>bold</b> after\">]><a>before &e; end</a>")
            << QByteArray("(a \"before in \" (b \"bold\")\" after end\")");
        QTest::newRow("entity within an entity")
            << QByteArray("<!DOCTYPE a [<!ENTITY y \"Y\"><!ENTITY x \"X&y;\">]><a>&x;&x;</a>")
            << QByteArray("(a \"XYXY\")");
        QTest::newRow("predefined entities and character references")
            << QByteArray("<a>&lt;&gt;&amp;&apos;&quot;&#x41;&#66;&#x65E5;&#x10000;</a>")
            << QByteArray("(a \"<>&'\"AB日\U00010000\")");
        // The entity's &#x26; is expanded when it is declared, which leaves v&#60; as its
        // replacement text. Using it in the value turns &#60; into a plain "<", and the two
        // references after it add "&&".
        QTest::newRow("references in attribute values")
            << QByteArray("<!DOCTYPE a [<!ENTITY e \"v&#x26;#60;\">]><a x=\"&e;&#x26;&amp;\"/>")
            << QByteArray("(a @x=v<&&)");
        // The "&" that &amp; yields is data and must not be joined with the following "u;" into a
        // new reference. Were it read again, u would be an undefined entity.
        QTest::newRow("references in attribute values beside an external DTD")
            << QByteArray(
                   "<!DOCTYPE a SYSTEM \"a.dtd\" [<!ENTITY e \"E\">]><a x=\"&e;&amp;u;&#65;\"/>")
            << QByteArray("(a @x=E&u;A)");
        QTest::newRow("CDATA joined with the text around it")
            << QByteArray("<a>x<![CDATA[<y>&amp;]]>z</a>") << QByteArray("(a \"x<y>&amp;z\")");
        // Neither a comment nor a processing instruction is a tag, so the run goes on across them.
        QTest::newRow("comments and processing instructions leave one text")
            << QByteArray("<a>x<!--c-->y<?pi data?>z<b/>t<!--c-->u</a>")
            << QByteArray("(a \"xyz\" (b)\"tu\")");
        QTest::newRow("leading and trailing texts at every level")
            << QByteArray("<a> lead <b><c/>t1</b> t2 <d/> t3 </a>")
            << QByteArray("(a \" lead \" (b (c)\"t1\")\" t2 \" (d)\" t3 \")");
        QTest::newRow("no text at all")
            << QByteArray("<a><b/><c/></a>") << QByteArray("(a (b) (c))");
        // The pair \r\n counts as one line end and a lone \r as another. In an attribute value
        // each line end or tab then becomes one space, so "1\r\n2" gives "1 2", not two spaces.
        QTest::newRow("line ends and attribute values normalised")
            << QByteArray("<a x=\"1\r\n2\t3\n4\">l1\r\nl2\rl3</a>")
            << QByteArray("(a @x=1 2 3 4 \"l1\nl2\nl3\")");
        // A text reported before the root would show up ahead of "(a".
        QTest::newRow("prolog, document type and what follows the root leave nothing")
            << QByteArray(
                   "<?xml version=\"1.0\"?>\n<!-- c -->\n<!DOCTYPE a>\n<a>x</a>\n<!-- after -->\n")
            << QByteArray("(a \"x\")");
        QTest::newRow("empty CDATA section is no text")
            << QByteArray("<a><![CDATA[]]></a>") << QByteArray("(a)");
    }
    void builds_the_tree() {
        QFETCH(QByteArray, document);
        QFETCH(QByteArray, tree);
        QCOMPARE(parsed(document), tree);
    }

    // The documents are spelled as raw bytes while the expected trees are UTF-8, the form in which
    // the content gets names, values and texts whatever the document's encoding.
    void decodes_encodings_data() {
        QTest::addColumn<QByteArray>("document");
        QTest::addColumn<QByteArray>("tree");
        // 文書 種別="申請" (申 ends in 0x5C), then 日本語, a wave dash, half-width ｱ and 0x5C.
        const QByteArray sjis_body =
            "<\x95\xb6\x8f\x91 \x8e\xed\x95\xca=\"\x90\x5c\x90\xbf\">"
            "\x93\xfa\x96\x7b\x8c\xea\x81\x60\xb1\x5c</\x95\xb6\x8f\x91>";
        // The 0x5C within 申 must be consumed as a trail byte, while the one at the end of the text
        // stands alone and is a backslash. Likewise 0xB1 alone is a half-width ｱ. The name row
        // checks that element and attribute names are decoded too.
        QTest::newRow("Shift_JIS: read as Windows writes it, 0x5C is the backslash")
            << declared("Shift_JIS", sjis_body) << QByteArray("(文書 @種別=申請 \"日本語～ｱ\\\")");
        QTest::newRow("MS_Kanji, lower case")
            << declared("ms_kanji", sjis_body) << QByteArray("(文書 @種別=申請 \"日本語～ｱ\\\")");
        QTest::newRow("CP932: Windows mapping")
            << declared("CP932", sjis_body) << QByteArray("(文書 @種別=申請 \"日本語～ｱ\\\")");
        QTest::newRow("Windows-31J: NEC and IBM extensions")
            << declared("Windows-31J", "<a>\x87\x40\xfa\x40\x87\x8a</a>")
            << QByteArray("(a \"①ⅰ㈱\")");
        // 0x8E leads a two-byte half-width character (8E B1 is ｱ) and 0x8F a three-byte one (8F B0
        // A1 is 丂); the other characters here are plain pairs.
        QTest::newRow("EUC-JP: two-byte, half-width and JIS X 0212 three-byte")
            << declared(
                   "EUC-JP",
                   "<\xca\xb8\xbd\xf1 "
                   "k=\"\xc6\xfc\">\xc6\xfc\xcb\xdc\xb8\xec\x8e\xb1\x8f\xb0\xa1</\xca\xb8\xbd\xf1>")
            << QByteArray("(文書 @k=日 \"日本語ｱ丂\")");
        // The explicit length is needed because the bytes contain nulls: without it the array
        // would end after the first three bytes. It counts 2 for the BOM, 6 for <a>, 4 for the
        // text and 8 for </a>.
        QTest::newRow("UTF-16 little endian with BOM")
            << QByteArray("\xff\xfe<\0a\0>\0\xe5\x65\x2c\x67<\0/\0a\0>\0", 20)
            << QByteArray("(a \"日本\")");
        QTest::newRow("UTF-16 big endian with BOM")
            << QByteArray("\xfe\xff\0<\0a\0>\x65\xe5\x67\x2c\0<\0/\0a\0>", 20)
            << QByteArray("(a \"日本\")");
        QTest::newRow("UTF-8 with BOM")
            << QByteArray("\xef\xbb\xbf<a>\xe6\x97\xa5</a>") << QByteArray("(a \"日\")");
        QTest::newRow("UTF-8 with BOM and declaration")
            << "\xef\xbb\xbf" + declared("utf-8", "<a>\xe6\x97\xa5</a>")
            << QByteArray("(a \"日\")");
        // When BOM and declaration disagree the document is refused; neither of them silently
        // wins.
        QTest::newRow("UTF-8 BOM contradicting the declaration")
            << "\xef\xbb\xbf" + declared("ISO-8859-1", "<a/>")
            << QByteArray(
                   "ERROR: encoding specified in XML declaration is incorrect: line 1, column 1");
        QTest::newRow("ISO-8859-1")
            << declared("ISO-8859-1", "<a>caf\xe9</a>") << QByteArray("(a \"café\")");
        QTest::newRow("US-ASCII") << declared("US-ASCII", "<a>plain</a>")
                                  << QByteArray("(a \"plain\")");
        QTest::newRow("Shift_JIS holds the NEC extensions")
            << declared("Shift_JIS", "<a>\x87\x40</a>") << QByteArray("(a \"①\")");
        // The "<" that follows is 0x3C, which cannot be a trail byte. Column 45 is the lead byte
        // itself: 42 for the declaration and 3 for <a>.
        QTest::newRow("Shift_JIS lead byte without its trail byte")
            << declared("Shift_JIS", "<a>\x93</a>")
            << QByteArray("ERROR: not well-formed (invalid token): line 1, column 45");
        QTest::newRow("EUC-JP lead byte without its trail byte")
            << declared("EUC-JP", "<a>\xc6</a>")
            << QByteArray("ERROR: not well-formed (invalid token): line 1, column 42");
        // Column 30 is where the encoding's name begins in the declaration.
        QTest::newRow("an encoding nobody knows")
            << declared("x-unknown", "<a/>")
            << QByteArray("ERROR: unknown encoding: line 1, column 30");
    }
    void decodes_encodings() {
        QFETCH(QByteArray, document);
        QFETCH(QByteArray, tree);
        // In EUC-JP, 0x8F leads a JIS X 0212 character.
        if (document.contains("EUC-JP") && document.contains('\x8F')) {
            // Looking for 0x8F alone would skip too much: the Shift_JIS rows contain it as well,
            // as the first byte of 書.
            QSKIP_UNDER_WINE(WINE_JIS_X_0212);
        }
        QCOMPARE(parsed(document), tree);
    }

    // The rows give the message without the "ERROR: " that parsed() puts in front;
    // reports_errors() adds it.
    void reports_errors_data() {
        QTest::addColumn<QByteArray>("document");
        QTest::addColumn<QByteArray>("error");
        // The column is that of the name in the end tag: <a><b>x takes 0 to 6 and "</" 7 and 8, so
        // the "a" stands at 9.
        QTest::newRow("mismatched tag")
            << QByteArray("<a><b>x</a>") << QByteArray("mismatched tag: line 1, column 9");
        QTest::newRow("position counts lines from 1, columns from 0")
            << QByteArray("<a>\n  <b>\n</a>") << QByteArray("mismatched tag: line 3, column 2");
        QTest::newRow("undeclared entity") << QByteArray("<a>&undeclared;</a>")
                                           << QByteArray("undefined entity: line 1, column 3");
        // With an external DTD that is not read, XML lets a parser pass over an undeclared entity.
        // These rows require an error, so that no part of a document goes missing unnoticed.
        QTest::newRow("entity that only the unread external DTD could declare")
            << QByteArray("<!DOCTYPE a SYSTEM \"a.dtd\"><a>&skipped;</a>")
            << QByteArray("undefined entity: line 1, column 30");
        // In an attribute value the position is that of the start tag: the DOCTYPE fills columns 0
        // to 26, so <a stands at 27.
        QTest::newRow("same in an attribute value")
            << QByteArray("<!DOCTYPE a SYSTEM \"a.dtd\"><a x=\"1&foo;2\"/>")
            << QByteArray("undefined entity: line 1, column 27");
        QTest::newRow("same inside a declared entity used in an attribute value")
            << QByteArray("<!DOCTYPE a SYSTEM \"a.dtd\" [<!ENTITY e \"1&u;2\">]><a x=\"&e;\"/>")
            << QByteArray("undefined entity: line 1, column 49");
        // After a reference to a parameter entity it has not read, a parser may no longer rely on
        // later declarations, so `late` counts as undeclared although its declaration is in plain
        // sight.
        QTest::newRow("entity declared after an unread parameter entity")
            << QByteArray("<!DOCTYPE a [<!ENTITY % p 'x'> %p; <!ENTITY late 'L'>]><a x='&late;'/>")
            << QByteArray("undefined entity: line 1, column 55");
        // The reference fails whether or not the named file exists, so a document cannot draw
        // other files into its content.
        QTest::newRow("external entity")
            << QByteArray("<!DOCTYPE a [<!ENTITY x SYSTEM \"/etc/hostname\">]><a>&x;</a>")
            << QByteArray("error in processing external entity reference: line 1, column 52");
        QTest::newRow("external entity in an attribute")
            << QByteArray("<!DOCTYPE a [<!ENTITY x SYSTEM \"f.xml\">]><a v=\"&x;\"/>")
            << QByteArray("reference to external entity in attribute: line 1, column 47");
        QTest::newRow("unparsed entity")
            << QByteArray(
                   "<!DOCTYPE a [<!ENTITY n SYSTEM \"f.gif\" NDATA gif><!NOTATION gif SYSTEM "
                   "\"g\">]><a>&n;</a>")
            << QByteArray("reference to binary entity: line 1, column 80");
        // Declaring the entity in terms of itself is accepted; the error comes at its use in the
        // content, at column 35.
        QTest::newRow("recursive entity")
            << QByteArray("<!DOCTYPE a [<!ENTITY a \"&a;\">]><a>&a;</a>")
            << QByteArray("recursive entity reference: line 1, column 35");
        QTest::newRow("undeclared prefix")
            << QByteArray("<a><p:b/></a>") << QByteArray("unbound prefix: line 1, column 3");
        // The names differ as written, but both prefixes stand for "u", so the clash appears only
        // once the namespaces are resolved.
        QTest::newRow("same attribute twice through two prefixes")
            << QByteArray("<a xmlns:p=\"u\" xmlns:q=\"u\" p:x=\"1\" q:x=\"2\"/>")
            << QByteArray("duplicate attribute: line 1, column 0");
        QTest::newRow("empty document")
            << QByteArray() << QByteArray("no element found: line 1, column 0");
        QTest::newRow("second root") << QByteArray("<a/><b/>")
                                     << QByteArray("junk after document element: line 1, column 4");
        QTest::newRow("unclosed root")
            << QByteArray("<a><b/>") << QByteArray("no element found: line 1, column 7");
    }
    void reports_errors() {
        QFETCH(QByteArray, document);
        QFETCH(QByteArray, error);
        QCOMPARE(parsed(document), "ERROR: " + error);
    }

    // Entities that multiply each other's text end in an error instead of exhausting memory.
    void entity_expansion_bomb_fails() {
        QByteArray document = "<!DOCTYPE a [<!ENTITY a0 \"" + QByteArray(100, 'x') + "\">";
        // Each level refers ten times to the one below, so a9 stands for 100 x 10^9 characters
        // while the document itself stays below 1 KB.
        for (int level = 1; level < 10; ++level) {
            document += "<!ENTITY a" + QByteArray::number(level) + " \"" +
                        ("&a" + QByteArray::number(level - 1) + ";").repeated(10) + "\">";
        }
        document += "]><a>&a9;</a>";
        // Only the start is compared, which leaves the reported position open.
        QVERIFY(parsed(document).startsWith(
            "ERROR: limit on input amplification factor (from DTD and entities) breached"));
    }

    // The parser reads in chunks of 64 KiB: texts and multi-byte characters that straddle
    // two chunks must come out whole.
    void texts_across_chunks_data() {
        QTest::addColumn<QByteArray>("document");
        QTest::addColumn<QByteArray>("text");
        // 540,000 bytes in UTF-8 and 360,000 in Shift_JIS, several chunks either way. The first
        // boundary, at byte 65,536, cuts a character in both: after <a> the UTF-8 characters start
        // at multiples of 3, the last before the boundary at 65,535; after 45 bytes the Shift_JIS
        // pairs start at odd offsets, again with one at 65,535.
        const QByteArray kanji = QByteArray("日本語").repeated(60'000);
        QTest::newRow("UTF-8") << "<a>" + kanji + "<b/></a>" << kanji;
        QTest::newRow("Shift_JIS")
            << declared(
                   "Shift_JIS",
                   "<a>" + QByteArray("\x93\xfa\x96\x7b\x8c\xea").repeated(60'000) + "<b/></a>")
            << kanji;
    }
    void texts_across_chunks() {
        QFETCH(QByteArray, document);
        QFETCH(QByteArray, text);
        QCOMPARE(parsed(document), "(a \"" + text + "\" (b))");
    }

    // Nesting has no limit of the reader's own: a million levels reach the content.
    void a_million_levels_parse() {
        // Counts levels without storing anything, so the result depends on the reader and not on
        // the size of a dump.
        struct Depth : XmlContent {
            void start_element(const char*, const char**) override {
                // The increment comes before the comparison, so the root counts as level 1.
                deepest = std::max(deepest, ++open);
            }
            void end_element(const char*) override { --open; }
            void text(std::string_view) override {}
            int open = 0;
            int deepest = 0;
        } depth;
        const std::string document = QByteArray("<a>").repeated(1'000'000).toStdString() +
                                     QByteArray("</a>").repeated(1'000'000).toStdString();
        const Result<> read = read_xml(document, depth);
        QVERIFY2(bool(read), read.failure().c_str());
        QCOMPARE(depth.deepest, 1'000'000);
        // Back at zero: as many end tags as start tags were reported.
        QCOMPARE(depth.open, 0);
    }

    // These failures come from opening or reading the file, so unlike parse errors they carry no
    // line and column.
    void reads_files_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("tree");
        QTest::newRow("a document") << "doc.xml" << QByteArray("(a \"x\")");
        QTest::newRow("a missing file")
            << "missing.xml" << QByteArray("ERROR: No such file or directory");
        QTest::newRow("a folder") << "folder" << QByteArray("ERROR: Is a directory");
        QTest::newRow("an unreadable file")
            << "locked.xml" << QByteArray("ERROR: Permission denied");
    }
    void reads_files() {
        QFETCH(QString, name);
        QFETCH(QByteArray, tree);
        if (name == "locked.xml") {
            QSKIP_UNLESS_ACCESS_CAN_BE_TAKEN();
        }
        QTemporaryDir dir;
        QVERIFY(QDir(dir.path()).mkdir("folder"));
        // Both files get the same valid content, so locked.xml can fail only through its missing
        // access. Each QFile closes at the end of its round, which writes the content out before
        // the read.
        for (const QString& file_name : {QString("doc.xml"), QString("locked.xml")}) {
            QFile file(dir.filePath(file_name));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("<a>x</a>");
        }
        // Held until the slot ends, so it covers the read below. Being declared after `dir`, it is
        // destroyed before the temporary folder is removed.
        const platform::test_support::NoAccess locked(
            encode_native_path(dir.filePath("locked.xml")).toStdString());
        QVERIFY(locked.taken());
        TreeDump dump;
        const Result<> read =
            read_xml_file(encode_native_path(dir.filePath(name)).toStdString(), dump);
        QCOMPARE(read ? dump.out : "ERROR: " + QByteArray::fromStdString(read.failure()), tree);
    }
};

// Runs the slots without creating an application object. The .moc file is included because the
// Q_OBJECT class is defined in a .cpp file; without it the class would lack its meta-object code.
QTEST_APPLESS_MAIN(ElementTreeTest)
#include "test_element_tree.moc"
