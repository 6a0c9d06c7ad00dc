// The text forms orvane-cli writes and reads: listing fields, JSON strings, paths in either
// notation, the index page, the print copy, its arguments, its help's option lines and where
// it looks for a browser.
#include <QtTest>

#include <array>
#include <string>

#include "cli/browser_lookup.h"
#include "cli/command.h"
#include "cli/help_text.h"
#include "cli/index_page.h"
#include "cli/listing_formats.h"
#include "cli/path_text.h"
#include "cli/pdf_printer.h"

// Lets PathRules be the type of a data column: addColumn and QFETCH store and read each cell
// through Qt's metatype system, which has to know the enum. The macro has to stand at global
// scope, ahead of the first slot that uses such a column.
Q_DECLARE_METATYPE(PathRules)

namespace {

// Passes the length along, because building the array from a bare pointer would stop at the first
// NUL and hide whatever a function wrote after it.
QByteArray bytes(const std::string& text) {
    return QByteArray(text.data(), static_cast<qsizetype>(text.size()));
}

// The reverse of bytes(), also by length: one row of tab_separated_field_data starts with a NUL,
// which has to reach the function under test as data.
std::string text(const QByteArray& data) {
    return std::string(data.constData(), static_cast<std::size_t>(data.size()));
}

// Converts to UTF-8 whatever the platform's locale, so the parser gets the same bytes everywhere.
std::vector<std::string> arguments_of(const QStringList& arguments) {
    std::vector<std::string> raw;
    for (const QString& argument : arguments) {
        raw.push_back(argument.toStdString());
    }
    return raw;
}

// One option of each kind. The third member names the value an option takes: "output" has one, so
// it consumes an argument, while "flag" leaves it empty and refuses "--flag=1". A '\0' as the
// letter means there is no short form.
constexpr std::array test_options{Option{"output", 'o', "OUT", "", ""},
                                  Option{"flag", '\0', "", "", ""}};

}  // namespace

// Qt Test calls each slot ending in _data first and then runs the slot of the same name once per
// row, with QFETCH reading the columns by name and type. Many slots bear the name of the function
// they test, so calls need the leading "::"; without it the name would find the slot itself. The
// slots share no state and can run in any order or alone.
class CliFormatsTest : public QObject {
    Q_OBJECT

private slots:
    // Valid UTF-8 passes through, while each byte that is not part of a valid sequence becomes the
    // lone surrogate U+DC00 plus the byte. The listing thus stays readable as JSON and the exact
    // file name can be recovered from it.
    void json_string_data() {
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<QByteArray>("json");
        QTest::newRow("plain") << QByteArray("doc.xml") << QByteArray("\"doc.xml\"");
        QTest::newRow("quote and backslash")
            << QByteArray("a\"b\\c") << QByteArray("\"a\\\"b\\\\c\"");
        QTest::newRow("named control escapes")
            << QByteArray("\b\f\n\r\t") << QByteArray("\"\\b\\f\\n\\r\\t\"");
        QTest::newRow("other control characters")
            << QByteArray("\x01\x1f", 2) << QByteArray("\"\\u0001\\u001f\"");
        QTest::newRow("Japanese stays UTF-8")
            << QByteArray("通知書.xml") << QByteArray("\"通知書.xml\"");
        QTest::newRow("beyond U+FFFF stays")
            << QByteArray("\xf0\x9f\x96\xa8") << QByteArray("\"\xf0\x9f\x96\xa8\"");
        QTest::newRow("Shift_JIS byte")
            << QByteArray("\x83\x65.xml") << QByteArray("\"\\udc83e.xml\"");
        // 0xE9 announces three bytes but only two are there. Both are escaped one by one, and the
        // decoder must not read past the end to find the third.
        QTest::newRow("truncated sequence")
            << QByteArray("\xe9\x80") << QByteArray("\"\\udce9\\udc80\"");
        // Decoded without a check for the shortest form, C0 AF would give 0x2F, a slash that the
        // file name does not contain.
        QTest::newRow("overlong slash")
            << QByteArray("\xc0\xaf") << QByteArray("\"\\udcc0\\udcaf\"");
        // ED A0 80 would decode to the surrogate U+D800, which UTF-8 does not allow, so its three
        // bytes are escaped singly and cannot be confused with a code point.
        QTest::newRow("encoded surrogate")
            << QByteArray("\xed\xa0\x80") << QByteArray("\"\\udced\\udca0\\udc80\"");
        // F4 90 80 80 works out to 0x110000, one past the last code point. The lead byte F4 alone
        // is not enough to accept a sequence; the second byte has to be checked too.
        QTest::newRow("above U+10FFFF")
            << QByteArray("\xf4\x90\x80\x80") << QByteArray("\"\\udcf4\\udc90\\udc80\\udc80\"");
        // A bad byte costs only itself: after 0xFF decoding resumes at the very next byte, so the
        // three bytes of the following character are still recognised.
        QTest::newRow("valid after invalid")
            << QByteArray("\xff\xe3\x81\x82") << QByteArray("\"\\udcffあ\"");
    }
    void json_string() {
        QFETCH(QByteArray, name);
        QFETCH(QByteArray, json);
        QCOMPARE(bytes(::json_string(text(name))), json);
    }

    // Each field has to stay on one line and in one column, so tabs and line ends are escaped, and
    // backslashes are doubled to keep those escapes unambiguous.
    void tab_separated_field_data() {
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<QByteArray>("field");
        QTest::newRow("plain") << QByteArray("a b.xml") << QByteArray("a b.xml");
        QTest::newRow("tab") << QByteArray("a\tb") << QByteArray("a\\tb");
        QTest::newRow("line ends") << QByteArray("a\nb\rc") << QByteArray("a\\nb\\rc");
        // The input is a real backslash followed by "t". Doubling it gives a\\tb, distinct from
        // the a\tb that a real tab gives in the row above, so a reader can undo the escaping.
        QTest::newRow("backslash first") << QByteArray("a\\tb") << QByteArray("a\\\\tb");
        // Unlike in JSON, bytes that are not UTF-8 go out as they are. The lone 0x9B here is an
        // invalid byte; the same control encoded properly, as C2 9B, is escaped.
        QTest::newRow("invalid UTF-8 unchanged")
            << QByteArray("\xff\x9b") << QByteArray("\xff\x9b");
        // A terminal would act on these: clear the screen, recolour, ring, move the cursor.
        QTest::newRow("escape sequence")
            << QByteArray("\x1b[2J\x1b[31mred.xml") << QByteArray("\\u001b[2J\\u001b[31mred.xml");
        // The explicit length 6 is needed because the first byte is NUL; without it the array
        // would be empty and the row would test nothing.
        QTest::newRow("other control characters")
            << QByteArray("\x00\x07\b\f\x1f\x7f", 6)
            << QByteArray("\\u0000\\u0007\\b\\f\\u001f\\u007f");
    }
    void tab_separated_field() {
        QFETCH(QByteArray, name);
        QFETCH(QByteArray, field);
        QCOMPARE(bytes(::tab_separated_field(text(name))), field);
    }

    // Messages keep their backslashes and lose only the terminal's controls.
    void with_controls_escaped_data() {
        // A backslash is left single here, so an escaped line end and a literal "\n" in a message
        // look the same: this form is for people to read and cannot be undone.
        QTest::addColumn<QByteArray>("message");
        QTest::addColumn<QByteArray>("escaped");
        QTest::newRow("plain") << QByteArray("a\\b: 通知.xml") << QByteArray("a\\b: 通知.xml");
        QTest::newRow("controls") << QByteArray("a\nb\x1b[31m\x7f")
                                  << QByteArray("a\\nb\\u001b[31m\\u007f");
    }
    void with_controls_escaped() {
        QFETCH(QByteArray, message);
        QFETCH(QByteArray, escaped);
        QCOMPARE(bytes(::with_controls_escaped(text(message))), escaped);
    }

    // Every format escapes the characters a terminal or a viewer would act on instead of
    // showing: C1 controls (the one-byte CSI, NEL), the line and paragraph separators, and the
    // bidirectional controls that make "a_請求書\u202Efdp.xml" read as "a_請求書lmx.pdf".
    void every_format_escapes_hidden_controls_data() {
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<QByteArray>("escaped");
        QTest::newRow("DEL") << QByteArray("\x7f") << QByteArray("\\u007f");
        // C2 9B decodes to U+009B. The literal is split before "31m" because a \x escape takes in
        // every hex digit that follows and would otherwise swallow the 3 and the 1; the rows below
        // split before "b" and "f" for the same reason.
        QTest::newRow("C1: first, NEL, CSI, last") << QByteArray(
                                                          "\xc2\x80\xc2\x85\xc2\x9b"
                                                          "31m\xc2\x9f")
                                                   << QByteArray("\\u0080\\u0085\\u009b31m\\u009f");
        QTest::newRow("line and paragraph separators") << QByteArray(
                                                              "a\xe2\x80\xa8"
                                                              "b\xe2\x80\xa9")
                                                       << QByteArray("a\\u2028b\\u2029");
        QTest::newRow("right-to-left override") << QByteArray(
                                                       "a_請求書\xe2\x80\xae"
                                                       "fdp.xml")
                                                << QByteArray("a_請求書\\u202efdp.xml");
        QTest::newRow("every other bidirectional control")
            << QByteArray(
                   "\xd8\x9c\xe2\x80\x8e\xe2\x80\x8f\xe2\x80\xaa\xe2\x80\xab\xe2\x80\xac"
                   "\xe2\x80\xad\xe2\x81\xa6\xe2\x81\xa7\xe2\x81\xa8\xe2\x81\xa9")
            << QByteArray(
                   "\\u061c\\u200e\\u200f\\u202a\\u202b\\u202c\\u202d\\u2066\\u2067\\u2068"
                   "\\u2069");
        // Neighbours of the ranges stand as they are.
        QTest::newRow("neighbours stay")
            << QByteArray("\xc2\xa0\xe2\x80\x8d\xe2\x80\xaf\xe2\x81\xa5\xe2\x81\xaa\xd8\x9b")
            << QByteArray("\xc2\xa0\xe2\x80\x8d\xe2\x80\xaf\xe2\x81\xa5\xe2\x81\xaa\xd8\x9b");
    }
    // One expected text serves all three functions, JSON only adding its quotes. That holds
    // because no row's input contains a backslash, a quote or an invalid byte, on which the
    // formats differ.
    void every_format_escapes_hidden_controls() {
        QFETCH(QByteArray, input);
        QFETCH(QByteArray, escaped);
        QCOMPARE(bytes(::json_string(text(input))), "\"" + escaped + "\"");
        QCOMPARE(bytes(::tab_separated_field(text(input))), escaped);
        QCOMPARE(bytes(::with_controls_escaped(text(input))), escaped);
    }

    // A stylesheet below the root is listed relative to it, any other by its full path. The
    // decision follows the path's parts, but the text listed is cut from the original spelling and
    // not tidied.
    void stylesheet_as_listed_data() {
        QTest::addColumn<PathRules>("rules");
        QTest::addColumn<QString>("root");
        QTest::addColumn<QString>("stylesheet");
        QTest::addColumn<QString>("listed");
        QTest::newRow("beside") << PathRules::Posix << "/src"
                                << "/src/a/s.xsl"
                                << "a/s.xsl";
        // Counted from the root, "a" goes one level down, ".." returns to the root and "common"
        // goes down again. The path never climbs above the root, so it is still listed relative,
        // with its ".." in place.
        QTest::newRow("dot-dot kept while below") << PathRules::Posix << "/src"
                                                  << "/src/a/../common/s.xsl"
                                                  << "a/../common/s.xsl";
        // Here the second ".." climbs one level above /src. Stripping the prefix would leave
        // "a/../../other/s.xsl", which looks like a path inside the root, so the full path is
        // listed.
        QTest::newRow("dot-dot climbing out") << PathRules::Posix << "/src"
                                              << "/src/a/../../other/s.xsl"
                                              << "/src/a/../../other/s.xsl";
        QTest::newRow("outside") << PathRules::Posix << "/src"
                                 << "/usr/share/s.xsl"
                                 << "/usr/share/s.xsl";
        // "/src" is a textual prefix of "/src2/s.xsl", so a match counts only when it ends at a
        // separator.
        QTest::newRow("sibling sharing the prefix") << PathRules::Posix << "/src"
                                                    << "/src2/s.xsl"
                                                    << "/src2/s.xsl";
        // The root already ends in a separator, so none may be looked for after it; the Windows
        // drive root "C:\" below is the same case.
        QTest::newRow("root with a trailing separator") << PathRules::Posix << "/src/"
                                                        << "/src/s.xsl"
                                                        << "s.xsl";
        QTest::newRow("backslash is no separator on POSIX") << PathRules::Posix << "/src"
                                                            << "/src\\s.xsl"
                                                            << "/src\\s.xsl";
        QTest::newRow("windows beside") << PathRules::Windows << "C:\\src"
                                        << "C:\\src\\a\\s.xsl"
                                        << "a\\s.xsl";
        // Both separators match each other when the root is compared, yet the remainder keeps the
        // forward slashes it was given.
        QTest::newRow("windows mixed separators") << PathRules::Windows << "C:\\src"
                                                  << "C:/src/a/s.xsl"
                                                  << "a/s.xsl";
        QTest::newRow("windows drive root") << PathRules::Windows << "C:\\"
                                            << "C:\\s.xsl"
                                            << "s.xsl";
        QTest::newRow("windows dot-dot climbing out") << PathRules::Windows << "C:\\src"
                                                      << "C:\\src\\a\\..\\..\\o.xsl"
                                                      << "C:\\src\\a\\..\\..\\o.xsl";
        QTest::newRow("windows sibling sharing the prefix") << PathRules::Windows << "C:\\src"
                                                            << "C:\\src2\\s.xsl"
                                                            << "C:\\src2\\s.xsl";
        QTest::newRow("windows other drive") << PathRules::Windows << "C:\\src"
                                             << "D:\\src\\s.xsl"
                                             << "D:\\src\\s.xsl";
    }
    void stylesheet_as_listed() {
        QFETCH(PathRules, rules);
        QFETCH(QString, root);
        QFETCH(QString, stylesheet);
        QFETCH(QString, listed);
        QCOMPARE(QString::fromStdString(
                     ::stylesheet_as_listed(root.toStdString(), stylesheet.toStdString(), rules)),
                 listed);
    }

    // Expected results are absolute, with single separators, no "." parts and no trailing
    // separator except on a root. Nothing on disk has to exist for these rows.
    void absolute_path_data() {
        QTest::addColumn<PathRules>("rules");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("absolute");
        QTest::newRow("kept") << PathRules::Posix << "/a/b"
                              << "/a/b";
        QTest::newRow("trailing and doubled separators") << PathRules::Posix << "/a//b/"
                                                         << "/a/b";
        // "b" may be a symbolic link, in which case /a/b/../c is not /a/c. Dropping ".." by text
        // alone could name another file, so it stays.
        QTest::newRow("dot dropped, dot-dot kept") << PathRules::Posix << "/a/./b/../c"
                                                   << "/a/b/../c";
        QTest::newRow("root") << PathRules::Posix << "/"
                              << "/";
        // Only the host's own rules fit here, since the result starts with the real working
        // directory. QDir reports that with forward slashes, hence the conversion to native
        // separators.
        QTest::newRow("relative") << native_path_rules() << "x/y"
                                  << QDir::toNativeSeparators(QDir::currentPath() + "/x/y");
        QTest::newRow("windows drive path") << PathRules::Windows << "C:\\a\\.\\b\\"
                                            << "C:\\a\\b";
        QTest::newRow("windows forward slashes") << PathRules::Windows << "d:/a//b/../c"
                                                 << "d:\\a\\b\\..\\c";
        // The separator after the drive must survive the trimming: on Windows "C:" alone means the
        // current folder of that drive and not its root.
        QTest::newRow("windows drive root") << PathRules::Windows << "C:/"
                                            << "C:\\";
        // The two leading separators mark a network share and are kept, whereas doubled separators
        // further inside a path collapse to one.
        QTest::newRow("windows share") << PathRules::Windows << "\\\\host\\share\\a"
                                       << "\\\\host\\share\\a";
        QTest::newRow("windows share, forward slashes") << PathRules::Windows << "//host/share/"
                                                        << "\\\\host\\share";
        QTest::newRow("windows verbatim drive path, ordinary form")
            << PathRules::Windows << "\\\\?\\C:\\申請書類 2026\\.\\a"
            << "C:\\申請書類 2026\\a";
        // For a share the prefix is \\?\UNC\, and it is replaced by two backslashes, not just cut
        // off, to give \\host\share.
        QTest::newRow("windows verbatim share, ordinary form")
            << PathRules::Windows << "\\\\?\\UNC\\host\\share\\a"
            << "\\\\host\\share\\a";
        // A volume name has no ordinary spelling, so without its prefix the path would mean
        // something else.
        QTest::newRow("windows verbatim volume name, kept")
            << PathRules::Windows << "\\\\?\\Volume{1}\\a"
            << "\\\\?\\Volume{1}\\a";
#ifndef Q_OS_WIN  // where the working directory is a POSIX path
        // Under POSIX rules backslash, question mark and colon are ordinary characters in a name,
        // so the whole text is one relative name appended to the working directory.
        QTest::newRow("a POSIX name of \\\\?\\C: is relative")
            << PathRules::Posix << "\\\\?\\C:" << QDir::currentPath() + "/\\\\?\\C:";
#endif
    }
    void absolute_path() {
        QFETCH(PathRules, rules);
        QFETCH(QString, path);
        QFETCH(QString, absolute);
        QCOMPARE(QString::fromStdString(::absolute_path(path.toStdString(), rules)), absolute);
    }

    // Only Windows rules turn backslashes into slashes. On POSIX that would change "a\b", a single
    // name, into a file "b" inside a folder "a".
    void with_slashes_data() {
        QTest::addColumn<PathRules>("rules");
        QTest::addColumn<QString>("relative");
        QTest::addColumn<QString>("slashed");
        QTest::newRow("windows separators") << PathRules::Windows << "a\\b/c\\d.xml"
                                            << "a/b/c/d.xml";
        QTest::newRow("a POSIX name keeps its backslash") << PathRules::Posix << "a\\b/c.xml"
                                                          << "a\\b/c.xml";
    }
    void with_slashes() {
        QFETCH(PathRules, rules);
        QFETCH(QString, relative);
        QFETCH(QString, slashed);
        QCOMPARE(QString::fromStdString(::with_slashes(relative.toStdString(), rules)), slashed);
    }

    // The rows give the paths to try for a program, in search order. They are formed from text
    // alone, so none of these folders has to exist.
    void program_candidates_data() {
        QTest::addColumn<PathRules>("rules");
        QTest::addColumn<QString>("program");
        QTest::addColumn<QString>("search");
        QTest::addColumn<QStringList>("candidates");
        QTest::newRow("each folder in order")
            << PathRules::Posix << "chromium"
            << "/usr/local/bin:/usr/bin"
            << QStringList{"/usr/local/bin/chromium", "/usr/bin/chromium"};
        // The search text splits into "/bin", "" and "/usr/bin/". The empty entry yields
        // "./chromium", and the last entry's own slash is used instead of adding a second.
        QTest::newRow("empty entry is the working directory")
            << PathRules::Posix << "chromium"
            << "/bin::/usr/bin/" << QStringList{"/bin/chromium", "./chromium", "/usr/bin/chromium"};
        // A separator in the program's name bypasses the search text entirely, so the single
        // candidate is the name as given.
        QTest::newRow("a path names itself") << PathRules::Posix << "./bin/chromium"
                                             << "/usr/bin" << QStringList{"./bin/chromium"};
        QTest::newRow("backslash is part of a POSIX name") << PathRules::Posix << "a\\b"
                                                           << "/bin" << QStringList{"/bin/a\\b"};
        // Joining an empty name to a folder would offer the folder itself as a program, so the
        // list is empty.
        QTest::newRow("no program, no candidate") << PathRules::Posix << ""
                                                  << "/bin" << QStringList{};
        // A folder without a trailing separator is joined with "/", which Windows accepts as well;
        // one that ends in a backslash is used as it is.
        QTest::newRow("windows adds .exe and splits at semicolons")
            << PathRules::Windows << "msedge"
            << "C:\\Windows;C:\\Program Files\\Edge\\"
            << QStringList{"C:\\Windows/msedge.exe", "C:\\Program Files\\Edge\\msedge.exe"};
        QTest::newRow("windows keeps a given suffix")
            << PathRules::Windows << "chrome.exe"
            << "C:\\bin" << QStringList{"C:\\bin/chrome.exe"};
        // Splitting at colons, as on POSIX, would break this text into "C", "\a;D" and "\b".
        QTest::newRow("windows colons belong to drives")
            << PathRules::Windows << "chrome"
            << "C:\\a;D:\\b" << QStringList{"C:\\a/chrome.exe", "D:\\b/chrome.exe"};
        // A path also goes without the ".exe" that a bare name receives: it is taken exactly as
        // written.
        QTest::newRow("windows path with backslashes names itself")
            << PathRules::Windows << "C:\\Tools\\chrome"
            << "C:\\bin" << QStringList{"C:\\Tools\\chrome"};
    }
    // Compares the whole list, so the order of the candidates counts as well as their content.
    void program_candidates() {
        QFETCH(PathRules, rules);
        QFETCH(QString, program);
        QFETCH(QString, search);
        QFETCH(QStringList, candidates);
        QStringList got;
        for (const std::string& candidate :
             ::program_candidates(program.toStdString(), search.toStdString(), rules)) {
            got << QString::fromStdString(candidate);
        }
        QCOMPARE(got, candidates);
    }

    // Each item holds a label, a source path, the page's link target and an optional PDF target.
    // The labels come with their hidden characters already made visible, while the paths and
    // targets are raw names that the page has to encode itself.
    void index_page_escapes_names_and_encodes_links() {
        const std::vector<IndexItem> items{
            {"a&b<c>'.xml", "sub dir/a&b<c>'.xml", "sub dir/a&b<c>'.html",
             std::string("sub dir/a&b<c>'.pdf")},
            {"\xff.xml （スタイルシートがありません）", "\xff.xml", "\xff.html", std::nullopt},
            {"r⟨U+202E⟩lmx.xml", "line\nbreak/r\u202Elmx.xml", "line\nbreak/r\u202Elmx.html",
             std::nullopt},
        };
        const QByteArray page = bytes(::index_page("ZIP: <x>.zip", items));
        QVERIFY(page.contains("<title>オルヴァン - ZIP: &lt;x&gt;.zip</title>"));
        // The same name is encoded twice in different ways: percent-encoded in the link, where "/"
        // stays to separate folders, and as HTML entities in the visible label.
        QVERIFY(page.contains(
            "<a class=\"page\" "
            "href=\"sub%20dir/a%26b%3Cc%3E%27.html\">a&amp;b&lt;c&gt;&#x27;.xml</a>"));
        QVERIFY(page.contains("<a class=\"pdf\" href=\"sub%20dir/a%26b%3Cc%3E%27.pdf\">PDF</a>"));
        // The byte 0xFF is kept in the link as %FF so that it still finds the file, while the
        // visible text shows U+FFFD, because a raw 0xFF would make the page invalid UTF-8.
        QVERIFY(
            page.contains("<a class=\"page\" href=\"%FF.html\">\xef\xbf\xbd.xml "
                          "（スタイルシートがありません）</a>"));
        // The path too shows its hidden controls, while the link keeps the exact name.
        QVERIFY(
            page.contains("<a class=\"page\" href=\"line%0Abreak/r%E2%80%AElmx.html\">"
                          "r⟨U+202E⟩lmx.xml</a> <span class=\"path\">"
                          "line⟨U+000A⟩break/r⟨U+202E⟩lmx.xml</span>"));
        // Only the first item has a PDF target; an item with nullopt gets no PDF link at all, not
        // an empty one.
        QCOMPARE(page.count("class=\"pdf\""), 1);
        // Searches the whole page, so the source name has to be escaped wherever it appears and
        // not only in the title checked above.
        QVERIFY(!page.contains("<x>"));
        // Decoding replaces each invalid sequence with U+FFFD, so encoding again gives back the
        // same bytes only when the page was valid to begin with.
        QVERIFY2(QString::fromUtf8(page).toUtf8() == page, "the index must be valid UTF-8");
    }

    // The first item's label sorts after the second's, so a page that sorted its items by label
    // would fail.
    void index_page_keeps_the_given_order() {
        const std::vector<IndexItem> items{{"b.xml", "b.xml", "b.html", std::nullopt},
                                           {"a.xml", "z/a.xml", "z/a.html", std::nullopt}};
        const QByteArray page = bytes(::index_page("/src", items));
        QVERIFY(page.indexOf("href=\"b.html\"") < page.indexOf("href=\"z/a.html\""));
    }

    // The page has to come first and unchanged, and the rules after it: among CSS rules of equal
    // weight the later one wins, so the added ones can override the page's own.
    void print_copy_appends_the_print_rules_after_the_page() {
        const std::string page = "<html><body>x</body></html>";
        const std::string copy = ::print_copy_text(page);
        QVERIFY(copy.starts_with(page));
        // Only the appended part is searched, so print rules already present in a page could not
        // satisfy the checks.
        const std::string added = copy.substr(page.size());
        QVERIFY(added.find("@page { size: A4; }") != std::string::npos);
        QVERIFY(added.find("print-color-adjust: exact") != std::string::npos);
    }

    // One option beside the help option, which every command lists last.
    void option_lines_data() {
        // An empty value means the option takes none and is shown without "=". Each expected text
        // includes the help option's line because its padding depends on the other option's width.
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<QByteArray>("help");
        QTest::addColumn<QByteArray>("lines");
        const QByteArray help_line = "show this help and exit\n";
        QTest::newRow("beside its text")
            << QByteArray("json") << QByteArray() << QByteArray("print JSON")
            << "      --json  print JSON\n  -h, --help  " + help_line;
        // "      --jobs=N" and two spaces take 16 columns, and the text up to "each" takes 64,
        // which makes exactly 80. The next word, "with", would pass that limit and moves to a new
        // line, indented by 16. The help option's text starts at column 16 too.
        QTest::newRow("wrapped under its text at 80 columns")
            << QByteArray("jobs") << QByteArray("N")
            << QByteArray(
                   "work on N documents at a time (default: one per processor), each with "
                   "an address space of at most half")
            << "      --jobs=N  work on N documents at a time (default: one per processor), each\n"
               "                with an address space of at most half\n"
               "  -h, --help    " +
                   help_line;
        // At 26 columns this option is left out when the text column is chosen. The help option's
        // 12 columns plus two spaces set it at 14, and the long option's text starts on a line of
        // its own.
        QTest::newRow("too wide to stand beside its text")
            << QByteArray("password-file") << QByteArray("FILE") << QByteArray("the password")
            << "      --password-file=FILE\n              the password\n  -h, --help  " + help_line;
        // The text column is 15, so the 70 letters reach column 85. Splitting the word would
        // damage something like an address, so it overruns its own line, and "there" starts
        // another.
        QTest::newRow("a word wider than a line stays whole")
            << QByteArray("url") << QByteArray("U") << "see " + QByteArray(70, 'x') + " there"
            << "      --url=U  see\n               " + QByteArray(70, 'x') +
                   "\n               there\n  -h, --help   " + help_line;
    }
    void option_lines() {
        QFETCH(QByteArray, name);
        QFETCH(QByteArray, value);
        QFETCH(QByteArray, help);
        QFETCH(QByteArray, lines);
        // The views point into the fetched arrays without copying them. Those arrays have to
        // outlive the options built from them, which they do as locals of this slot.
        const auto view = [](const QByteArray& text) {
            return std::string_view(text.constData(), static_cast<std::size_t>(text.size()));
        };
        const std::array options{Option{view(name), '\0', view(value), view(help), ""},
                                 help_option};
        QCOMPARE(bytes(::option_lines(options)), lines);
    }

    void parse_arguments_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QStringList>("operands");
        QTest::addColumn<QString>("output");  // "-" for none
        QTest::addColumn<bool>("flag");
        QTest::newRow("short with separate value")
            << QStringList{"f.xml", "-o", "x.html"} << QStringList{"f.xml"} << "x.html" << false;
        QTest::newRow("short with joined value")
            << QStringList{"-ox.html", "f.xml"} << QStringList{"f.xml"} << "x.html" << false;
        QTest::newRow("long with equals") << QStringList{"--output=x.html", "f.xml", "--flag"}
                                          << QStringList{"f.xml"} << "x.html" << true;
        // An option that takes a value consumes the next argument whatever it looks like, so
        // "--flag" becomes the output's value and the flag itself stays unset.
        QTest::newRow("long with separate value") << QStringList{"--output", "--flag", "f.xml"}
                                                  << QStringList{"f.xml"} << "--flag" << false;
        // A value given as empty is still given: the expected "" differs from the "-" that stands
        // for no value.
        QTest::newRow("empty value")
            << QStringList{"--output=", "f.xml"} << QStringList{"f.xml"} << "" << false;
        QTest::newRow("last value wins")
            << QStringList{"-o", "a", "-o", "b"} << QStringList{} << "b" << false;
        // The "--" itself is dropped, and everything after it is an operand even if it starts with
        // a dash.
        QTest::newRow("double dash ends options")
            << QStringList{"--", "-o", "--flag"} << QStringList{"-o", "--flag"} << "-" << false;
        // The two dashes in the expectation differ: the first is the operand, the second the
        // column's mark for an output that was not given.
        QTest::newRow("lone dash is an operand")
            << QStringList{"-"} << QStringList{"-"} << "-" << false;
    }
    void parse_arguments() {
        QFETCH(QStringList, arguments);
        QFETCH(QStringList, operands);
        QFETCH(QString, output);
        QFETCH(bool, flag);
        std::string error;
        const auto parsed = ::parse_arguments(arguments_of(arguments), test_options, error);
        QVERIFY2(parsed, error.c_str());
        QStringList got;
        for (const std::string& operand : parsed->operands) {
            got << QString::fromStdString(operand);
        }
        QCOMPARE(got, operands);
        // The pointer is null when the option was not given, which is what separates that case
        // from an empty value.
        const std::string* value = parsed->value("output");
        QCOMPARE(value ? QString::fromStdString(*value) : QStringLiteral("-"), output);
        QCOMPARE(parsed->has("flag"), flag);
    }

    // Each row breaks a single rule, so a refusal can have only one cause. In the third, "-o" is
    // the last argument and has nothing left to consume.
    void parse_arguments_refuses_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::newRow("unknown long") << QStringList{"--nope"};
        QTest::newRow("unknown short") << QStringList{"-x"};
        QTest::newRow("value missing at the end") << QStringList{"f.xml", "-o"};
        QTest::newRow("value given to a flag") << QStringList{"--flag=1"};
    }
    void parse_arguments_refuses() {
        QFETCH(QStringList, arguments);
        std::string error;
        QVERIFY(!::parse_arguments(arguments_of(arguments), test_options, error));
        // A refusal must also explain itself: the caller gets no result, so the error text is all
        // there is to show.
        QVERIFY(!error.empty());
    }
};

// Runs the slots under a QCoreApplication, so no display is needed. The moc output is included
// after the class because Q_OBJECT is used in a source file and not in a header.
QTEST_GUILESS_MAIN(CliFormatsTest)
#include "test_cli_formats.moc"
