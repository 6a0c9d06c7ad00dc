/*
 * Checks how confine_page rewrites a page's text so that its resources come only from data: URLs
 * and from regular files of its package. initTestCase lays out the package and its surroundings on
 * disk once, and the expected bytes in confines_data rest on those exact names. confines then
 * rewrites each row's page in place and compares the result byte by byte, so a row also pins what
 * must stay untouched. A second test sets the flag that writes surviving relative references as
 * full file URLs. The tests share the temporary folder and nothing else.
 */
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>
#include <string>

#include "catalogue/package_files.h"
#include "platform/test_support.h"
#include "preview/page_confinement.h"

namespace {

// Takes pointer and length, so the text needs no terminating null byte.
QByteArray notice() {
    return QByteArray(script_notice_html.data(), qsizetype(script_notice_html.size()));
}

}  // namespace

// A stylesheet's page confined: in a package pkg/ of a regular image and PDF, a page of its
// own, a folder, and beside it a file outside; on POSIX also a FIFO and a link leading out.
class PageConfinementTest : public QObject {
    Q_OBJECT

private slots:
    // Qt Test runs this once before the test functions and skips them if a check here fails, so no
    // row is judged against a half-built folder.
    void initTestCase() {
        QVERIFY(dir_.isValid());
        QVERIFY(QDir(dir_.path()).mkpath("pkg/sub"));
        QVERIFY(QDir(dir_.path()).mkpath("outside"));
        // The files stay empty, so only names and places tell them apart: an empty doc.pdf must
        // still pass as a link to a PDF, and README has no extension at all. QFile::open creates
        // no folders, hence mkpath first.
        for (const char* name : {"pkg/img.png", "pkg/doc.pdf", "pkg/page.html", "pkg/data.xml",
                                 "pkg/README", "outside/secret.png"}) {
            QFile file(dir_.filePath(name));
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
#ifndef _WIN32
        // Named like an image, so only the file type tells it from img.png. Nothing writes to it,
        // and opening a FIFO for reading normally blocks until a writer comes: code that opened it
        // to find out would hang.
        QVERIFY(platform::test_support::make_named_pipe(
            QFile::encodeName(dir_.filePath("pkg/pipe.png")).toStdString()));
        // Target first, then the link. By its path out.png lies inside pkg/; only resolving the
        // link shows that it leads out.
        QVERIFY(platform::test_support::make_symbolic_link(
            QFile::encodeName(dir_.filePath("outside/secret.png")).toStdString(),
            QFile::encodeName(dir_.filePath("pkg/out.png")).toStdString()));
#endif
    }

    void confines_data() {
        QTest::addColumn<QByteArray>("page");
        QTest::addColumn<QByteArray>("expected");  // {N}: the script notice
        // The conversions are needed: Qt Test stores a bare const char* as a QString, which would
        // not match the QByteArray columns.
        const auto row = [](const char* name, const char* page, const char* expected) {
            QTest::newRow(name) << QByteArray(page) << QByteArray(expected);
        };
        // Resource URLs of every kind.
        row("image from the network", "<img src=\"http://h/a\">", "<img src=\"about:invalid\">");
        row("https, capitals, unquoted", "<IMG SRC=HTTPS://h/a>", "<IMG SRC=\"about:invalid\">");
        // The third candidate follows its comma without a space, yet must be found as one of its
        // own; the rewritten list has a comma and a space there.
        row("each srcset candidate", "<img srcset=\"img.png 1x, http://h/b 2x,http://h/c 3x\">",
            "<img srcset=\"img.png 1x, about:invalid 2x, about:invalid 3x\">");
        row("picture source with sizes",
            "<picture><source srcset=\"http://h/a 100w\" sizes=\"50vw\"><img "
            "src=img.png></picture>",
            "<picture><source srcset=\"about:invalid 100w\" sizes=\"50vw\"><img "
            "src=img.png></picture>");
        // The references stand for two spaces and a tab. Split before decoding, the first
        // candidate would look like one URL with no descriptor. The rewritten value holds the
        // decoded characters, the tab included.
        row("srcset whose separators are references",
            "<img srcset=\"img.png&#32;1x,&#x20;http://h/b&Tab;2x\">",
            "<img srcset=\"img.png 1x, about:invalid\t2x\">");
        row("scheme written with references", "<img src=\"&#104;ttp&colon;//h/a\">",
            "<img src=\"about:invalid\">");
        // Browsers strip leading spaces and drop tabs inside a URL, so this one still names the
        // network.
        row("scheme broken by a tab and led by a space", "<img src=\" ht\ttp://h/a\">",
            "<img src=\"about:invalid\">");
        row("poster, object data, background, codebase",
            "<video poster=\"http://h/p\"></video><object data=\"http://h/o\" "
            "codebase=\"http://h/c\"></object><table background=\"http://h/b\"></table>",
            "<video poster=\"about:invalid\"></video><object data=\"about:invalid\" "
            "codebase=\"about:invalid\"></object><table background=\"about:invalid\"></table>");
        row("ping and archive lists", "<a href=\"http://h/\" ping=\"http://h/p img.png\">a</a>",
            "<a href=\"http://h/\" ping=\"about:invalid img.png\">a</a>");
        row("SVG resources and fragments",
            "<svg><image href=\"http://h/i\"/><use xlink:href=\"http://h/u#a\"/><use "
            "href=\"#a\"/><rect fill=\"url(http://h/g#g)\" stroke=\"url(#g)\"/></svg>",
            "<svg><image href=\"about:invalid\"/><use xlink:href=\"about:invalid\"/><use "
            "href=\"#a\"/><rect fill=\"url(&quot;about:invalid&quot;)\" "
            "stroke=\"url(#g)\"/></svg>");
        row("link of any relation", "<link rel=\"stylesheet\" href=\"http://h/s\">",
            "<link rel=\"stylesheet\" href=\"about:invalid\">");
        row("data: and local image stay",
            "<img src=\"data:image/gif;base64,R0lG\"><img src=\"img.png\">",
            "<img src=\"data:image/gif;base64,R0lG\"><img src=\"img.png\">");
        // CSS in attributes and style elements.
        row("url() in a style attribute", "<p style=\"background:url(http://h/x)\">p</p>",
            "<p style=\"background:url(&quot;about:invalid&quot;)\">p</p>");
        // \75 is the CSS escape for "u" and the space ends it, so the name reads url. Only the
        // string is replaced; the escape and the spaces within the parentheses stay as written.
        row("url() written with a CSS escape",
            "<p style=\"background:\\75 rl( 'http://h/x' )\">p</p>",
            "<p style=\"background:\\75 rl( &quot;about:invalid&quot; )\">p</p>");
        // image-set() takes a bare string as an image's URL, so a reference can stand there with
        // no url() around it.
        row("image-set() strings",
            "<p style=\"background-image:image-set('http://h/a' 1x, url(img.png) 2x)\">p</p>",
            "<p style=\"background-image:image-set(&quot;about:invalid&quot; 1x, url(img.png) "
            "2x)\">p</p>");
        // The new quotes are plain here, while in a style attribute they are written as references
        // so as not to end the attribute's value. An unquoted url() loses its inner spaces with
        // the old URL.
        row("style element: @import, url() and a local image",
            "<style>@import \"http://h/i\"; a{background:url( http://h/b )} "
            "b{background:url(img.png)}</style>",
            "<style>@import \"about:invalid\"; a{background:url(\"about:invalid\")} "
            "b{background:url(img.png)}</style>");
        row("old browsers' comment in a style element",
            "<style><!--\np { color: red }\n--></style>",
            "<style> \np { color: red }\n--></style>");
        // "<" only where markup starts, whatever reads the page.
        row("markup in an SVG style element", "<svg><style><img src=http://h/s></style></svg>",
            "<svg><style>\\3C img src=http://h/s></style></svg>");
        // \26 is the CSS escape for an ampersand, which leaves an HTML parser no reference to
        // decode. The space belongs to the escape: without it the "a" of "amp;", a hex digit,
        // would join the number and make it 26a.
        row("a reference in an SVG style element",
            "<svg><style>p{background:url(&#104;ttp://h/x)} "
            "q::after{content:'&amp;'}</style></svg>",
            "<svg><style>p{background:url(\"about:invalid\")} q::after{content:'\\26 "
            "amp;'}</style></svg>");
        // Read as markup, the quote inside the comment would open an attribute value that swallows
        // the comment's end and hides the image after it.
        row("a quote in a comment", "<!-- <img title=' --><img src=\"http://h/x\">",
            "<!-- &lt;img title=' --><img src=\"about:invalid\">");
        // Outside SVG and MathML an HTML parser takes a CDATA section for a comment that ends at
        // the first ">", which here comes before the image text. As escaped text without the
        // markers, the content reads the same either way.
        row("CDATA section", "<svg><![CDATA[ > <img title=' ]]><img src=\"http://h/x\"></svg>",
            "<svg> > &lt;img title=' <img src=\"about:invalid\"></svg>");
        row("a lone \"<\" in text and at the end", "<p>a < b</p></", "<p>a &lt; b</p>&lt;/");
        row("markup in an attribute value", "<p title=\"<meta http-equiv=refresh>\">p</p>",
            "<p title=\"&lt;meta http-equiv=refresh>\">p</p>");
        row("text of a text area and a title",
            "<title>a<b</title><textarea><img src=http://h/t></textarea>",
            "<title>a&lt;b</title><textarea>&lt;img src=http://h/t></textarea>");
        // xmp and plaintext decode no references but pre does, so the ampersand is escaped once
        // more to show the same characters. plaintext cannot be ended in HTML; its pre is closed
        // at the end of the page.
        row("plaintext and xmp as pre", "<xmp><b>&amp;</xmp><plaintext><b>&amp;",
            "<pre>&lt;b>&amp;amp;</pre><pre>&lt;b>&amp;amp;</pre>");
        // Links: kept to the network, disarmed to pages of their own and to what is no file.
        row("links to the network, a PDF and a fragment stay",
            "<a href=\"https://h/\">w</a><a href=\"doc.pdf\">p</a><a href=\"#s\">s</a>"
            "<map><area href=\"http://h/\"></map>",
            "<a href=\"https://h/\">w</a><a href=\"doc.pdf\">p</a><a href=\"#s\">s</a>"
            "<map><area href=\"http://h/\"></map>");
        // Renaming the attribute keeps its value in the page but leaves nothing to follow. README
        // shows that a name without an extension does not pass either.
        row("links to pages of the package",
            "<a href=\"page.html\">h</a><a href=\"data.xml#x\">x</a><a href=\"README\">r</a>"
            "<svg><a xlink:href=\"page.html\"><text>s</text></a></svg>",
            "<a data-disarmed-href=\"page.html\">h</a><a data-disarmed-href=\"data.xml#x\">x</a>"
            "<a data-disarmed-href=\"README\">r</a><svg><a data-disarmed-xlink:href=\"page.html\">"
            "<text>s</text></a></svg>");
        row("links to a folder and outside",
            "<a href=\"sub/\">d</a><a href=\"../outside/secret.png\">o</a>",
            "<a data-disarmed-href=\"sub/\">d</a><a "
            "data-disarmed-href=\"../outside/secret.png\">o</a>");
        // Left active, the base would make img.png resolve against the network host although its
        // own text looks local.
        row("base", "<base href=\"http://h/\"><img src=\"img.png\">",
            "<base data-disarmed-href=\"http://h/\"><img src=\"img.png\">");
        // Local references beyond the package's regular files.
        row("outside the package",
            "<img src=\"../outside/secret.png\"><img src=\"sub/../../outside/secret.png\">",
            "<img src=\"about:invalid\"><img src=\"about:invalid\">");
        row("missing file and folder", "<img src=\"none.png\"><img src=\"sub\">",
            "<img src=\"about:invalid\"><img src=\"about:invalid\">");
        // /etc/hostname may well exist on the machine; being outside the package is enough.
        // Browsers read the third URL's backslashes as slashes, and a file URL with a host can
        // name a network share.
        row("absolute path, network path, file URL with a host",
            "<img src=\"/etc/hostname\"><img src=\"//h/x\"><img src=\"\\\\h\\x\"><img "
            "src=\"file://h/s/x.png\">",
            "<img src=\"about:invalid\"><img src=\"about:invalid\"><img src=\"about:invalid\"><img "
            "src=\"about:invalid\">");
#ifndef _WIN32
        row("FIFO", "<img src=\"pipe.png\"><p style=\"background:url(pipe.png)\">p</p>",
            "<img src=\"about:invalid\"><p "
            "style=\"background:url(&quot;about:invalid&quot;)\">p</p>");
        row("symbolic link leading out", "<img src=\"out.png\">", "<img src=\"about:invalid\">");
#endif
        // Scripts, noscript and what the page leaves open.
        row("noscript shows", "<noscript><p>n</p></noscript>",
            "<orvane-noscript><p>n</p></orvane-noscript>");
        row("event handler: notice after body",
            "<html><head></head><body onload=\"f()\"><p>a</p></body></html>",
            "<html><head></head><body onload=\"f()\">{N}<p>a</p></body></html>");
        // There is no body tag here, so the notice goes after the head. The row above has a head
        // too, but there the body tag takes the notice.
        row("script: notice after head, its text escaped",
            "<html><head><script>if (a<b) document.write('<img "
            "src=http://h>')</script></head><p>t</p>",
            "<html><head><script>if (a\\x3Cb) document.write('\\x3Cimg "
            "src=http://h>')</script></head>{N}<p>t</p>");
        // With neither head nor body, the first element decides the place; the processing
        // instruction is none and is passed over.
        row("script in a fragment: notice before the first element",
            "<?pi x?><p onclick=\"f()\">t</p>", "<?pi x?>{N}<p onclick=\"f()\">t</p>");
        row("open elements closed", "<div style=\"transform:scale(2)\"><select><option>x",
            "<div style=\"transform:scale(2)\"><select><option>x</option></select></div>");
        // An HTML parser ignores the body's end tag while a template is open, so the template is
        // closed before it. The p gets no end tag, as the template's end implies one.
        row("open elements closed before the closing tail",
            "<body><template><p>x</body>\n</html>\n",
            "<body><template><p>x</template></body>\n</html>\n");
        // The early end tags are dropped so that the late content belongs to the body; HTML lets
        // both be left out.
        row("content after the body's end stays last",
            "<body><p>a</p></body></html><div>late</div>", "<body><p>a</p><div>late</div>");
        row("unended comment", "<p>a</p><!-- x", "<p>a</p><!-- x-->");
        row("unended tag dropped", "<p>a</p><a href=\"x", "<p>a</p>");
        row("unended text area", "<textarea>a<b", "<textarea>a&lt;b</textarea>");
    }
    void confines() {
        QFETCH(QByteArray, page);
        QFETCH(QByteArray, expected);
        std::string text = page.toStdString();
        SourceRoot package(QDir::toNativeSeparators(dir_.filePath("pkg")).toStdString());
        // false leaves a surviving local reference as the page wrote it, so "img.png" stays
        // "img.png"; writes_resolved_references covers true.
        PageReferences references{folder_uri().toStdString(), false, package};
        confine_page(text, references);
        QCOMPARE(QByteArray::fromStdString(text), QByteArray(expected).replace("{N}", notice()));
    }

    // A page read from elsewhere gets its remaining relative references in full.
    void writes_resolved_references() {
        std::string text = "<img src=\"img.png\"><style>p{background:url(img.png)}</style>";
        SourceRoot package(QDir::toNativeSeparators(dir_.filePath("pkg")).toStdString());
        PageReferences references{folder_uri().toStdString(), true, package};
        confine_page(text, references);
        const QByteArray image = folder_uri() + "img.png";
        QCOMPARE(QByteArray::fromStdString(text),
                 "<img src=\"" + image + "\"><style>p{background:url(\"" + image + "\")}</style>");
    }

private:
    // The final slash matters: resolving a relative reference replaces what follows the last
    // slash, so without it img.png would land beside pkg/ instead of inside. canonicalPath()
    // resolves links in the temporary path, and is empty for a folder that does not exist, so
    // initTestCase must have run.
    QByteArray folder_uri() const {
        return QUrl::fromLocalFile(QDir(dir_.filePath("pkg")).canonicalPath() + "/").toEncoded();
    }

    // Made with the test object, before initTestCase fills it, and deleted with its content when
    // the object goes.
    QTemporaryDir dir_;
};

QTEST_APPLESS_MAIN(PageConfinementTest)
#include "test_page_confinement.moc"
