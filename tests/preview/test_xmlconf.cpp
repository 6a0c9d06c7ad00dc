/*
 * Runs the text tree over an XML conformance suite that is unpacked into a temporary directory.
 * read_suite finds the collections in the main catalogue, read_collection keeps the tests that
 * applies() accepts, and each of these becomes a row of conformance(). There the page writer must
 * give a page or an error as the test's type demands. If it gives a page, the file is read twice
 * more, into the streamed renderer and into ReferenceRendering, and both texts must be equal. The
 * archive has to be unpacked before the rows are built, which Qt Test ensures by calling
 * initTestCase first.
 */
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QXmlStreamReader>

#include <string>
#include <vector>

#include "base/utf8.h"
#include "base/text.h"
#include "platform/native_path.h"
#include "platform/test_support.h"
#include "preview/format_xml.h"
#include "preview/html_escape.h"
#include "preview/page_sink.h"
#include "preview/text_tree_page.h"
#include "preview/xml_reader.h"

namespace {

// The id must equal the test's ID in the catalogue, which is also its row tag. Both are C strings
// because QEXPECT_FAIL takes the reason as one.
struct Difference {
    const char* id;
    const char* reason;
};

// Where the text tree judges a test otherwise than the suite, and why.
const QList<Difference> known_differences = {
    {"rmt-e3e-13",
     "the text tree refuses every reference to an undeclared entity, also where a "
     "parameter entity reference makes it a mere validity error"},
};

// The path is already resolved against the directory of the collection's own catalogue, and the
// type is one of the three that applies() lets through.
struct ConformanceTest {
    QString id;
    QString type;
    QString path;
    QString description;
};

// Whether the suite means the test for a parser like ours: XML 1.0 as editions 1 to 4
// define it (expat does not follow the fifth edition's name rules; XML 1.1 is another
// language), namespaces always on, and no external entity, as the text tree reads none.
// A non-validating parser accepts valid and invalid documents alike.
bool applies(const QXmlStreamAttributes& attributes) {
    // The default stands in only for a missing attribute; one that is present but empty stays
    // empty.
    const auto value = [&](const char* name, const char* absent) {
        return attributes.hasAttribute(name) ? attributes.value(name).toString() : QString(absent);
    };
    const QString type = value("TYPE", "");
    // conformance() can turn only these three types into an expected outcome.
    if (type != "valid" && type != "invalid" && type != "not-wf") {
        return false;
    }
    // Both attributes may list several values, so they are compared word by word: EDITION "4 5" is
    // kept, "5" alone is dropped.
    const QStringList versions = value("VERSION", "1.0").split(' ', Qt::SkipEmptyParts);
    const QStringList editions = value("EDITION", "1 2 3 4 5").split(' ', Qt::SkipEmptyParts);
    const bool edition_before_fifth = editions.contains("1") || editions.contains("2") ||
                                      editions.contains("3") || editions.contains("4");
    const bool needs_no_namespaces = value("NAMESPACE", "yes") == "no";
    // Matching the end "1.1" drops XML1.1 and NS1.1 alike. A not-wf test that wants namespaces off
    // is kept, since its document must be refused in any case; a valid or invalid one could use
    // colons in ways that a namespace-aware parser rejects.
    return value("ENTITIES", "none") == "none" && versions.contains("1.0") &&
           !value("RECOMMENDATION", "XML1.0").endsWith("1.1") && edition_before_fifth &&
           !(type != "not-wf" && needs_no_namespaces);
}

// The tests of one collection catalogue: an external entity of the suite's catalogue, so a
// fragment that may hold several top-level elements after a text declaration.
QList<ConformanceTest> read_collection(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        qFatal("cannot read %s", qPrintable(path));
    }
    QByteArray content = file.readAll();
    // The declaration may stand only at the very start of a document, so it has to go before the
    // wrapping element is put around the content. The 2 takes the closing mark along.
    if (content.startsWith("<?xml")) {
        content.remove(0, content.indexOf("?>") + 2);
    }
    QXmlStreamReader reader("<collection>" + content + "</collection>");
    QList<ConformanceTest> tests;
    const QDir base = QFileInfo(path).dir();
    while (!reader.atEnd()) {
        if (reader.readNext() != QXmlStreamReader::StartElement ||
            reader.name() != QLatin1String("TEST")) {
            continue;
        }
        // Copied before readElementText() moves the reader on to the end of the element.
        const QXmlStreamAttributes attributes = reader.attributes();
        if (applies(attributes)) {
            // Descriptions may hold markup, which readElementText() would report as an error
            // without IncludeChildElements. simplified() turns their line breaks and runs of
            // spaces into single spaces.
            tests.append(
                {attributes.value("ID").toString(), attributes.value("TYPE").toString(),
                 base.filePath(attributes.value("URI").toString()),
                 reader.readElementText(QXmlStreamReader::IncludeChildElements).simplified()});
        }
    }
    // atEnd() is also true after an error, so without this check a malformed catalogue would just
    // yield fewer tests.
    if (reader.hasError()) {
        qFatal("%s: %s", qPrintable(path), qPrintable(reader.errorString()));
    }
    return tests;
}

// The suite's catalogue names each collection in an entity declaration and includes them
// by reference, in order.
QList<ConformanceTest> read_suite(const QString& catalogue_path) {
    QFile file(catalogue_path);
    if (!file.open(QIODevice::ReadOnly)) {
        qFatal("cannot read %s", qPrintable(catalogue_path));
    }
    const QString catalogue = QString::fromUtf8(file.readAll());
    QHash<QString, QString> collections;
    // Maps entity names to files: an entity c1 with the system identifier "d/c1.xml" gives the
    // entry c1 with the value d/c1.xml.
    const QRegularExpression declaration("<!ENTITY\\s+(\\S+)\\s+SYSTEM\\s+\"([^\"]+)\"\\s*>");
    for (const QRegularExpressionMatch& match : declaration.globalMatch(catalogue)) {
        collections.insert(match.captured(1), match.captured(2));
    }
    QList<ConformanceTest> tests;
    const QDir base = QFileInfo(catalogue_path).dir();
    const QRegularExpression reference("&([^;\\s]+);");
    // The search starts at the TESTSUITE element, so that an ampersand in the declarations before
    // it is not taken for a reference.
    for (const QRegularExpressionMatch& match :
         reference.globalMatch(catalogue, catalogue.indexOf("<TESTSUITE"))) {
        tests += read_collection(base.filePath(collections.value(match.captured(1))));
    }
    return tests;
}

// The rendering as the text tree's rules state it, over a whole tree built first: what the
// streamed renderer, which sees each element once and early, must equal byte for byte.
class ReferenceRendering : public XmlContent {
public:
    void start_element(const char* name, const char** attributes) override {
        // The index the new element will get, taken before it is appended. For a root a with the
        // children b and c, a is 0 and its children are 1 and 2.
        const auto index = static_cast<int>(elements_.size());
        if (!open_.empty()) {
            elements_[std::size_t(open_.back())].children.push_back(index);
        }
        Element element{html_escape(braced_name(name)), {}, {}, {}};
        // The array alternates names and values and ends with a null pointer, hence the step of 2.
        // Names and values are escaped here, and render() must not escape them again.
        for (const char** attribute = attributes; *attribute != nullptr; attribute += 2) {
            element.attributes += " " + html_escape(braced_name(attribute[0])) + "=\"" +
                                  html_escape(attribute[1]) + "\"";
        }
        elements_.push_back(std::move(element));
        open_.push_back(index);
    }
    void end_element(const char*) override { open_.pop_back(); }
    // Needs an open element. Text may come in several pieces and is joined, but what follows the
    // first child is dropped: of x, a child and then y, only x is kept.
    void text(std::string_view text) override {
        Element& element = elements_[std::size_t(open_.back())];
        if (element.children.empty()) {
            element.leading_text.append(text);
        }
    }

    // Needs a root, so call it only after a successful read.
    std::string text_of_root() const {
        std::string out;
        render(0, "", out);
        return out;
    }

private:
    struct Element {
        std::string name;        // escaped
        std::string attributes;  // escaped, each after a space
        // Raw: render() trims and escapes it.
        std::string leading_text;
        std::vector<int> children;
    };

    // Works on code points, since a white space character can take several bytes. Take a space, a
    // two-byte letter and a space: the characters start at 0, 1 and 3, first becomes 1 and last 2,
    // so the result is the 2 bytes from 1 up to 3.
    static std::string trimmed(const std::string& text) {
        std::vector<std::pair<std::size_t, char32_t>> characters;
        for (std::size_t pos = 0; pos < text.size();) {
            const std::size_t start = pos;
            // next_code_point moves pos past the character, which is what advances the loop.
            characters.push_back({start, next_code_point(text, pos)});
        }
        std::size_t first = 0;
        std::size_t last = characters.size();
        while (first < last && is_white_space(characters[first].second)) {
            ++first;
        }
        while (last > first && is_white_space(characters[last - 1].second)) {
            --last;
        }
        // Text of white space alone ends here; first may then equal the number of characters and
        // must not be used as an index.
        if (first == last) {
            return {};
        }
        const std::size_t end = last < characters.size() ? characters[last].first : text.size();
        return text.substr(characters[first].first, end - characters[first].first);
    }

    // Writes one element without a line feed after it; the parent adds that, so the root's text
    // ends without one. Each level adds two spaces to the indent.
    void render(int index, const std::string& indent, std::string& out) const {
        const Element& element = elements_[std::size_t(index)];
        // Trimmed before escaping, so that white space is judged on the document's own characters.
        // Line feeds inside the text stay and are not indented.
        const std::string text = html_escape(trimmed(element.leading_text));
        out += indent + "&lt;" + element.name + element.attributes;
        // An element without children takes one line, in the short form if its trimmed text is
        // empty.
        if (element.children.empty()) {
            out += text.empty() ? " /&gt;" : "&gt;" + text + "&lt;/" + element.name + "&gt;";
            return;
        }
        out += "&gt;\n";
        if (!text.empty()) {
            out += indent + "  " + text + "\n";
        }
        for (const int child : element.children) {
            render(child, indent + "  ", out);
            out += "\n";
        }
        out += indent + "&lt;/" + element.name + "&gt;";
    }

    // In document order, the root at 0. Elements refer to each other by index because a growing
    // vector may move them.
    std::vector<Element> elements_;
    // The elements not yet closed, innermost last.
    std::vector<int> open_;
};

}  // namespace

class XmlconfTest : public QObject {
    Q_OBJECT

private slots:
    // If this fails, Qt Test runs none of the other tests.
    void initTestCase() {
        QVERIFY(suite_.isValid());
        QVERIFY(
            platform::test_support::unpack_zip(ORVANE_TESTDATA_DIR "/xmlconf/xmlts20130923.zip",
                                               encode_native_path(suite_.path()).toStdString()));
    }

    void conformance_data() {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("description");
        const QList<ConformanceTest> tests = read_suite(suite_.filePath("xmlconf/xmlconf.xml"));
        // The catalogue lists well over a thousand such tests; reading fewer means it was
        // misread.
        QVERIFY(tests.size() > 1000);
        for (const ConformanceTest& test : tests) {
            QTest::newRow(qPrintable(test.id)) << test.type << test.path << test.description;
        }
    }
    void conformance() {
        QFETCH(QString, type);
        QFETCH(QString, path);
        QFETCH(QString, description);
        // Has to come before the check it is meant for. With Continue the test goes on after the
        // expected failure, and a listed test that passes after all is reported, so an outdated
        // entry shows.
        for (const Difference& difference : known_differences) {
            if (QLatin1String(QTest::currentDataTag()) == QLatin1String(difference.id)) {
                QEXPECT_FAIL("", difference.reason, Continue);
            }
        }
        const std::string file = encode_native_path(path).toStdString();
        StringPageSink page_sink;
        const Result<> written = write_text_tree_page(file, page_sink);
        const bool page = bool(written);
        // Kept in a variable so that the pointer from constData() stays valid during the check.
        const QByteArray message = (type + " test read as " + (page ? "a page" : "an error: ") +
                                    QString::fromStdString(written.failure()) + " — " + description)
                                       .toUtf8();
        // valid and invalid tests must give a page, not-wf tests an error.
        QVERIFY2(page == (type != "not-wf"), message.constData());
        if (!page) {
            return;
        }
        // Takes the bare tree without the page around it, which is what text_of_root() returns.
        StringPageSink text_sink;
        TextTreeRenderer streamed(text_sink);
        ReferenceRendering reference;
        QVERIFY(read_xml_file(file, streamed) && streamed.rendered());
        QVERIFY(read_xml_file(file, reference));
        QCOMPARE(QByteArray::fromStdString(text_sink.take()),
                 QByteArray::fromStdString(reference.text_of_root()));
    }

private:
    // A field, because the rows hold paths into this directory and it must outlast them all.
    QTemporaryDir suite_;
};

QTEST_APPLESS_MAIN(XmlconfTest)
#include "test_xmlconf.moc"
