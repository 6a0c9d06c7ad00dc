// The shared path rules: last component, suffix rule and URL paths, under either platform's
// notation where it matters.
#include <QTest>
#include <QUrl>

#include <string>

#include "base/paths.h"

// Lets the rule set be a data column, so that one table can hold rows for both platforms.
Q_DECLARE_METATYPE(PathRules)

namespace {

// Both helpers pass the size along with the pointer, so NUL bytes and bytes that are not UTF-8
// cross between the Qt and standard types unchanged.
QByteArray bytes(std::string_view text) {
    return QByteArray(text.data(), static_cast<qsizetype>(text.size()));
}

std::string text(const QByteArray& data) {
    return std::string(data.constData(), static_cast<std::size_t>(data.size()));
}

}  // namespace

class PathsTest : public QObject {
    Q_OBJECT

private slots:
    void last_component_data() {
        QTest::addColumn<PathRules>("rules");
        QTest::addColumn<QByteArray>("path");
        QTest::addColumn<QByteArray>("component");
        // The two lambdas differ only in the rule set they put in the row. Reading the same kind
        // of path under both shows which behaviour belongs to the platform's notation.
        const auto posix = [](const char* name, const char* path, const char* component) {
            QTest::newRow(name) << PathRules::Posix << QByteArray(path) << QByteArray(component);
        };
        const auto windows = [](const char* name, const char* path, const char* component) {
            QTest::newRow(name) << PathRules::Windows << QByteArray(path) << QByteArray(component);
        };
        posix("file in a folder", "/d/doc.xml", "doc.xml");
        posix("bare name", "doc.xml", "doc.xml");
        posix("trailing separator", "/d/sub/", "sub");
        // Separators and single dots are dropped from the end until a real name is reached:
        // "/d/sub/.//./" shrinks to "/d/sub", whose last component is "sub".
        posix("trailing separators and dots", "/d/sub/.//./", "sub");
        // Only a single dot is skipped. Two dots come back as they are, so a caller using the
        // result as a file name has to expect "..".
        posix(".. is a component", "/d/..", "..");
        // A path with no name in it gives an empty string, as do the empty path and "./." below.
        posix("root", "/", "");
        posix("empty", "", "");
        posix("only dots", "./.", "");
        posix("backslash is a name character", "/d/a\\b.xml", "a\\b.xml");
        posix("Japanese name", "/公文書/通知.xml", "通知.xml");
        windows("win backslash", "C:\\d\\doc.xml", "doc.xml");
        windows("win slash", "C:/d/doc.xml", "doc.xml");
        windows("win trailing backslash", "C:\\d\\sub\\", "sub");
        // The drive gets no special treatment: once the trailing backslash is gone, "C:" is simply
        // what remains.
        windows("win drive root", "C:\\", "C:");
    }
    void last_component() {
        QFETCH(PathRules, rules);
        QFETCH(QByteArray, path);
        QFETCH(QByteArray, component);
        // The leading :: is needed because the test function has the same name and hides the free
        // function inside the class. The other tests do the same.
        QCOMPARE(bytes(::last_component(text(path), rules)), component);
    }

    void has_suffix_data() {
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<QByteArray>("suffix");
        QTest::addColumn<bool>("has");
        QTest::newRow("lower case") << QByteArray("doc.xml") << QByteArray(".xml") << true;
        QTest::newRow("upper case") << QByteArray("DOC.XML") << QByteArray(".xml") << true;
        QTest::newRow("mixed case") << QByteArray("a.Zip") << QByteArray(".zip") << true;
        // Only the part from the last dot on is compared, here ".zip", so an earlier ".xml" does
        // not count.
        QTest::newRow("last dot counts") << QByteArray("a.xml.zip") << QByteArray(".xml") << false;
        // Something has to stand before the dot. ".zip" alone is a name without a suffix, while
        // ".a.xml" further down has one.
        QTest::newRow("name is just the suffix")
            << QByteArray(".zip") << QByteArray(".zip") << false;
        QTest::newRow("dot at the end") << QByteArray("a.zip.") << QByteArray(".zip") << false;
        QTest::newRow("no dot") << QByteArray("xml") << QByteArray(".xml") << false;
        QTest::newRow("longer suffix") << QByteArray("a.xmlx") << QByteArray(".xml") << false;
        QTest::newRow("hidden file with suffix")
            << QByteArray(".a.xml") << QByteArray(".xml") << true;
        // The three bytes are the full-width letter x. Case is folded for ASCII only, so it does
        // not match the plain x.
        QTest::newRow("non-ASCII not folded")
            << QByteArray("a.\xEF\xBD\x98ml") << QByteArray(".xml") << false;
    }
    void has_suffix() {
        QFETCH(QByteArray, name);
        QFETCH(QByteArray, suffix);
        QFETCH(bool, has);
        QCOMPARE(::has_suffix(text(name), text(suffix)), has);
    }

    void url_path_data() {
        QTest::addColumn<QByteArray>("path");
        QTest::addColumn<QByteArray>("url");
        // Letters, digits, the marks - . _ ~ and the slash between folders stay as they are; the
        // rows below show what gets escaped.
        QTest::newRow("plain") << QByteArray("sub/doc-1_a.~html")
                               << QByteArray("sub/doc-1_a.~html");
        QTest::newRow("space") << QByteArray("my docs/a.html") << QByteArray("my%20docs/a.html");
        QTest::newRow("Japanese") << QByteArray("通知.html")
                                  << QByteArray("%E9%80%9A%E7%9F%A5.html");
        QTest::newRow("fragment and query marks")
            << QByteArray("a#b?c.html") << QByteArray("a%23b%3Fc.html");
        QTest::newRow("percent itself") << QByteArray("100%.html") << QByteArray("100%25.html");
        // Left raw, the part before the colon would be read as a scheme and the relative link
        // would point somewhere else.
        QTest::newRow("colon cannot start a scheme")
            << QByteArray("c:x.html") << QByteArray("c%3Ax.html");
        QTest::newRow("quote and ampersand")
            << QByteArray("a\"&'.html") << QByteArray("a%22%26%27.html");
        // Escaping works byte by byte without decoding text, so even a name that is not valid
        // UTF-8 gets a usable URL.
        QTest::newRow("invalid UTF-8 byte") << QByteArray("\xff.html") << QByteArray("%FF.html");
        QTest::newRow("NUL byte") << QByteArray("a\0b", 3) << QByteArray("a%00b");
        QTest::newRow("backslash") << QByteArray("a\\b") << QByteArray("a%5Cb");
        QTest::newRow("empty") << QByteArray() << QByteArray();
    }
    void url_path() {
        QFETCH(QByteArray, path);
        QFETCH(QByteArray, url);
        QCOMPARE(bytes(::url_path(text(path))), url);
    }

    // libxml2 gets file URIs of real paths; its loader turns them back into the same path.
    void file_uri_data() {
        QTest::addColumn<bool>("windows");
        QTest::addColumn<QByteArray>("path");
        QTest::addColumn<QByteArray>("uri");
        QTest::newRow("plain") << false << QByteArray("/pkg/doc.xml")
                               << QByteArray("file:///pkg/doc.xml");
        // A raw # or ? would end the path inside the URI, and a raw % could be taken for the start
        // of an escape.
        QTest::newRow("# ? % and a space") << false << QByteArray("/No.1#2/a?b/100% x.xsl")
                                           << QByteArray("file:///No.1%232/a%3Fb/100%25%20x.xsl");
        QTest::newRow("Japanese") << false << QByteArray("/公文書/a.xml")
                                  << QByteArray("file:///%E5%85%AC%E6%96%87%E6%9B%B8/a.xml");
        QTest::newRow("byte that is not UTF-8")
            << false << QByteArray("/\xff.xml") << QByteArray("file:///%FF.xml");
        QTest::newRow("a backslash is a name's own on Linux")
            << false << QByteArray("/a\\b.xml") << QByteArray("file:///a%5Cb.xml");
        // Backslashes turn into slashes and one more slash is put before the drive. The drive's
        // colon stays raw, unlike in url_path, which escapes colons.
        QTest::newRow("Windows drive path")
            << true << QByteArray("C:\\書類\\No.1#2\\a.xml")
            << QByteArray("file:///C:/%E6%9B%B8%E9%A1%9E/No.1%232/a.xml");
        // The server of a UNC path becomes the URI's host, so there are two slashes before it and
        // not three.
        QTest::newRow("Windows UNC path") << true << QByteArray("\\\\server\\share\\a b.xml")
                                          << QByteArray("file://server/share/a%20b.xml");
    }
    // Tests both directions in one go: the path must give exactly this URI, and the URI must give
    // back the same path, including backslashes under Windows rules.
    void file_uri() {
        QFETCH(bool, windows);
        QFETCH(QByteArray, path);
        QFETCH(QByteArray, uri);
        const PathRules rules = windows ? PathRules::Windows : PathRules::Posix;
        const std::string formed = ::file_uri(text(path), rules);
        QCOMPARE(bytes(formed), uri);
        // Back, as libxml2 parses it: the host, then the path with its escapes decoded.
        const QUrl parsed = QUrl::fromEncoded(uri);
        // The path is taken from QUrl still escaped and then decoded to raw bytes. Letting QUrl
        // decode it to text would not bring back a byte such as %FF.
        const QByteArray decoded =
            QByteArray::fromPercentEncoding(parsed.path(QUrl::FullyEncoded).toUtf8());
        const std::optional<std::string> back =
            path_of_file_uri(parsed.host().toStdString(), text(decoded), rules);
        QVERIFY(back.has_value());
        QCOMPARE(bytes(*back), path);
    }

    // A reference's escapes as a URI reader takes them; what is not an escape stays.
    void percent_decoded_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QByteArray>("decoded");
        QTest::newRow("Japanese") << QByteArray("%E9%80%9A%E7%9F%A5.xsl") << QByteArray("通知.xsl");
        QTest::newRow("lower-case digits") << QByteArray("%e9%80%9a") << QByteArray("通");
        QTest::newRow("a byte that is not UTF-8") << QByteArray("%FF") << QByteArray("\xff");
        QTest::newRow("a NUL byte") << QByteArray("a%00b") << QByteArray("a\0b", 3);
        // The percent sign is followed by ".x", which are not hex digits, so it stays and nothing
        // is dropped.
        QTest::newRow("not hex digits") << QByteArray("100%.xsl") << QByteArray("100%.xsl");
        QTest::newRow("cut short at the end") << QByteArray("a%4") << QByteArray("a%4");
        // %25 becomes a percent sign and reading goes on after it. The result "%41" is not read
        // again, or it would turn into "A".
        QTest::newRow("decoded once") << QByteArray("%2541") << QByteArray("%41");
        // The first percent sign is followed by "%4" and stays as it is. Reading resumes at the
        // very next character, where %41 gives "A".
        QTest::newRow("a lone % before an escape") << QByteArray("%%41") << QByteArray("%A");
    }
    void percent_decoded() {
        QFETCH(QByteArray, text);
        QFETCH(QByteArray, decoded);
        // QFETCH has declared a local variable named text, which hides the helper, so the helper
        // is called as ::text.
        QCOMPARE(bytes(::percent_decoded(::text(text))), decoded);
    }

    void path_of_file_uri_refuses_data() {
        QTest::addColumn<bool>("windows");
        QTest::addColumn<QByteArray>("host");
        QTest::addColumn<QByteArray>("path");
        // Under Posix rules a foreign host has no path on this machine. Dropping the host and
        // opening the local /etc/passwd would read the wrong file.
        QTest::newRow("another host on Linux")
            << false << QByteArray("example.com") << QByteArray("/etc/passwd");
        // Without a host, a Windows path has to name its drive, and this one does not.
        QTest::newRow("no drive on Windows")
            << true << QByteArray() << QByteArray("/Windows/win.ini");
    }
    void path_of_file_uri_refuses() {
        QFETCH(bool, windows);
        QFETCH(QByteArray, host);
        QFETCH(QByteArray, path);
        QCOMPARE(path_of_file_uri(text(host), text(path),
                                  windows ? PathRules::Windows : PathRules::Posix),
                 std::nullopt);
        // "localhost" means this machine and is accepted like an empty host. The check does not
        // depend on the row and shows that the refusal above is due to the host and not to the
        // path.
        QCOMPARE(path_of_file_uri("localhost", "/etc/passwd", PathRules::Posix),
                 std::optional<std::string>("/etc/passwd"));
    }
};

QTEST_APPLESS_MAIN(PathsTest)
#include "test_paths.moc"
