/*
 * Checks the scripts of msxsl:script on three levels. The first tests call a ScriptContext
 * directly with XPath values taken from a small document and compare results, failures and the
 * time and memory limits of a ScriptBudget. The next ones compile a stylesheet with libxslt,
 * attach StylesheetScripts to its transformation context and compare output and reported errors.
 * The last ones go through the XSLT route with files on disk. In the limit tests an endless loop
 * runs under a short time limit and a memory bomb under a small memory limit, so that the expected
 * limit is the one reached first.
 */
#include <libxml/parser.h>
#include <libxml/xpath.h>
#include <libxml/xpathInternals.h>
#include <libxslt/transform.h>
#include <libxslt/xslt.h>
#include <libxslt/xsltutils.h>

#include <QTest>
#include <chrono>
#include <cstdarg>
#include <optional>
#include <string>
#include <vector>

#include "base/handle.h"
#include "preview/script_engine.h"
#include "preview/stylesheet_scripts.h"
#include "preview/xslt_route.h"
#include "preview/xslt_route_libraries.h"
#include "xslt_fixture.h"

namespace {

using Doc = Handle<xmlFreeDoc>;
using XPathObject = Handle<xmlXPathFreeObject>;

// The document the bridge's arguments are taken from.
constexpr const char* argument_document =
    R"(<r a="1" xmlns:p="urn:p"><!--note--><項目 code="A">x</項目><項目 code="B">y<b>z</b></項目>)"
    R"(<p:e p:k="v">t</p:e><d>2024-05-01</d><m>1234567</m></r>)";

// A script context in which `code` has run, or the reason it failed.
Result<ScriptContext> context_with(ScriptBudget& budget, const QByteArray& code) {
    // The budget is the caller's. The tests declare it ahead of the context and so destroy it
    // after the context.
    Result<ScriptContext> context = ScriptContext::create(budget);
    if (context) {
        // A script that fails at its top level turns the whole result into that failure, so a
        // context is returned only when the code ran to its end.
        if (Result<> ran = context->run(code.toStdString(), "test"); !ran) {
            return ran.reason();
        }
    }
    return context;
}

// `f` (or `name`) called with the values of `arguments`, XPath expressions over the argument
// document; its result as XPath's string() gives it, or the failure.
Result<std::string> call_f(ScriptContext& context, const QStringList& arguments,
                           xmlXPathObjectType* type = nullptr, const std::string& name = "f") {
    // The document is parsed anew for each call and freed on return, so nodes do not outlive the
    // call that passed them. node_list_kept_between_calls depends on this.
    const Doc doc(xmlReadMemory(argument_document, static_cast<int>(strlen(argument_document)),
                                nullptr, nullptr, 0));
    const Handle<xmlXPathFreeContext> xpath(xmlXPathNewContext(doc.get()));
    // An XPath context does not pick up prefixes from the document, so "p" has to be registered
    // before an argument such as /r/p:e can be evaluated.
    xmlXPathRegisterNs(xpath.get(), BAD_CAST "p", BAD_CAST "urn:p");
    // `owned` keeps the argument objects alive during the call, and `values` just lends their
    // pointers as the array that the bridge takes.
    std::vector<XPathObject> owned;
    std::vector<xmlXPathObjectPtr> values;
    for (const QString& argument : arguments) {
        owned.emplace_back(xmlXPathEval(BAD_CAST argument.toUtf8().constData(), xpath.get()));
        values.push_back(owned.back().get());
    }
    Result<xmlXPathObjectPtr> result =
        context.call(name, values.data(), static_cast<int>(values.size()));
    if (!result) {
        return result.reason();
    }
    // The caller owns the returned object. Being declared last, it is freed before the arguments,
    // the XPath context and the document that its nodes may point into.
    const XPathObject value(*result);
    if (type != nullptr) {
        *type = value->type;
    }
    // xmlXPathCastToString allocates the text, so it is copied and then released with xmlFree.
    xmlChar* text = xmlXPathCastToString(value.get());
    std::string string(reinterpret_cast<const char*>(text));
    xmlFree(text);
    return string;
}

// The functions the forms' scripts are made of, as written for Internet Explorer.
const QByteArray era_and_yen = R"js(
function era(d) {
    var y = parseInt(d.substr(0, 4), 10), m = parseInt(d.substr(5, 2), 10);
    var day = parseInt(d.substr(8, 2), 10);
    if (y > 2019 || (y == 2019 && m >= 5)) return "令和" + (y == 2019 ? "元" : (y - 2018)) + "年" + m + "月" + day + "日";
    return "平成" + (y - 1988) + "年" + m + "月" + day + "日";
}
function yen(n) {
    var s = String(Math.floor(n)), out = "";
    while (s.length > 3) { out = "," + s.substr(s.length - 3) + out; s = s.substr(0, s.length - 3); }
    return "￥" + s + out;
}
)js";

// The signature is the one libxml2 asks of an error handler, with the target string passed as the
// first parameter. A message may arrive in several pieces, so text is appended. One piece is cut
// at 1023 bytes, as vsnprintf keeps the last byte for the terminator.
void collect_error(void* errors, const char* format, ...) {
    char text[1024];
    va_list arguments;
    va_start(arguments, format);
    vsnprintf(text, sizeof text, format, arguments);
    va_end(arguments);
    *static_cast<std::string*>(errors) += text;
}

// A transformation of `<r>x</r>` by `xsl` with its scripts under `limits`: the text output,
// or nullopt, with the transformation's errors in `errors`.
std::optional<std::string> transform_with_scripts(const QByteArray& xsl, ScriptLimits limits,
                                                  std::string& errors) {
    prepare_xslt_libraries();
    const Doc doc(xmlReadMemory("<r>x</r>", 8, nullptr, nullptr, 0));
    // A compiled stylesheet owns the document it was made from and frees it with itself. No Doc
    // holds that document here, since a second owner would free it twice.
    const Handle<xsltFreeStylesheet> style(xsltParseStylesheetDoc(
        xmlReadMemory(xsl.constData(), static_cast<int>(xsl.size()), nullptr, nullptr, 0)));
    if (!style) {
        errors = "the stylesheet did not compile";
        return std::nullopt;
    }
    // The context is created by hand, so that the error handler and the scripts can be attached
    // before the run and the state read after it.
    const Handle<xsltFreeTransformContext> ctxt(xsltNewTransformContext(style.get(), doc.get()));
    // Set ahead of attach, so that anything reported from there on goes into `errors`.
    xsltSetTransformErrorFunc(ctxt.get(), &errors, collect_error);
    // Declared after the transformation context, the scripts are destroyed before it, and they
    // stay alive for the whole run.
    StylesheetScripts scripts(limits);
    if (!scripts.attach(ctxt.get())) {
        return std::nullopt;
    }
    const Doc result(
        xsltApplyStylesheetUser(style.get(), doc.get(), nullptr, nullptr, nullptr, ctxt.get()));
    // libxslt can hand back a partly built document for a transformation that was stopped, so the
    // state has to be checked besides the pointer.
    if (!result || ctxt->state != XSLT_STATE_OK) {
        return std::nullopt;
    }
    xmlChar* text = nullptr;
    int length = 0;
    xsltSaveResultToString(&text, &length, result.get(), style.get());
    // The text stays null when the result document has no content. That counts as a success with
    // an empty output, not as a failure.
    std::string output(text != nullptr ? reinterpret_cast<const char*>(text) : "");
    xmlFree(text);
    return output;
}

const QByteArray script_namespaces = R"(xmlns:msxsl="urn:schemas-microsoft-com:xslt" )"
                                     R"(xmlns:user="urn:user" xmlns:other="urn:other")";

// A text-output stylesheet whose template writes `select` after the given scripts.
QByteArray scripted(const QByteArray& scripts, const QByteArray& select) {
    // `select` is placed in a double-quoted attribute as it stands, so string literals in it need
    // single quotes. The scripts go in beside the template, at the top level.
    return stylesheet("<xsl:output method=\"text\"/>" + scripts +
                          "<xsl:template match=\"/\"><xsl:value-of select=\"" + select +
                          "\"/></xsl:template>",
                      script_namespaces);
}

QByteArray script(const QByteArray& code, const QByteArray& attributes = "language=\"JScript\"",
                  const QByteArray& prefix = "user") {
    // CDATA lets the code use "<" and "&" unescaped, as in the loops of the tests. The code itself
    // must not contain the sequence that closes a CDATA section.
    return "<msxsl:script " + attributes + " implements-prefix=\"" + prefix + "\"><![CDATA[" +
           code + "]]></msxsl:script>";
}

// Limits that stop the endless loops of the tests soon and their memory bombs at 8 MB, each
// with room for the other on a busy machine.
constexpr ScriptLimits short_time{std::size_t{64} << 20, std::chrono::milliseconds(200)};
// 8 shifted left by 20 is 8388608 bytes, the "8 MB" of the failure texts. The memory bombs have a
// minute to reach it.
constexpr ScriptLimits little_memory{std::size_t{8} << 20, std::chrono::seconds(60)};

}  // namespace

// msxsl:script: the JScript bridge (argument kinds, MSXML's node lists, results), its sandbox
// and limits, and transformations that call it.
class StylesheetScriptsTest : public QObject {
    Q_OBJECT

private slots:
    void calls_data() {
        QTest::addColumn<QByteArray>("code");
        QTest::addColumn<QStringList>("arguments");
        // The expected XPath type is kept as an int. It tells a number 42 from a string "42",
        // which look the same once call_f has turned the result into text.
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("expected");

        QTest::newRow("string, number and boolean arguments")
            << QByteArray(
                   "function f(s, n, b) { return typeof s + typeof n + typeof b + s + n + b; }")
            << QStringList{"'あ'", "1.5", "true()"} << int(XPATH_STRING)
            << "stringnumberbooleanあ1.5true";
        QTest::newRow("number result") << QByteArray("function f(n) { return n * 2; }")
                                       << QStringList{"21"} << int(XPATH_NUMBER) << "42";
        QTest::newRow("boolean result") << QByteArray("function f(b) { return !b; }")
                                        << QStringList{"1 = 1"} << int(XPATH_BOOLEAN) << "false";
        // A function without a return value gives an empty string, not the word "undefined".
        QTest::newRow("undefined result is empty")
            << QByteArray("function f() {}") << QStringList{} << int(XPATH_STRING) << "";
        QTest::newRow("object result as its string")
            << QByteArray("function f() { return [1, 'a']; }") << QStringList{} << int(XPATH_STRING)
            << "1,a";
        // The raw string leaves the escapes to the script engine. The two surrogates combine into
        // U+20BB7 and must become one UTF-8 character, while the single 0xD800 has no partner and
        // is replaced by U+FFFD.
        QTest::newRow("surrogate pair written by the script")
            << QByteArray(
                   R"js(function f() { return "\uD842\uDFB7野家" + String.fromCharCode(0xD800); })js")
            << QStringList{} << int(XPATH_STRING) << "𠮷野家\uFFFD";
        // Positions count from 0, so item(1) is the second element, whose text includes that of
        // its child b: "yz". One past the end and a negative position both give null.
        QTest::newRow("node-set: length, item, item out of range")
            << QByteArray(
                   "function f(l) { return l.length + ':' + l.item(1).text + ':' + "
                   "(l.item(2) === null) + (l.item(-1) === null); }")
            << QStringList{"/r/項目"} << int(XPATH_STRING) << "2:yz:truetrue";
        // nextNode gives null after the last node, which ends the loop with "AB". After reset the
        // list starts over, and the next node is again the first, with the text x.
        QTest::newRow("node-set: nextNode to the end, reset, again")
            << QByteArray(
                   "function f(l) { var s = '', n; while ((n = l.nextNode()) != null) "
                   "s += n.getAttribute('code'); l.reset(); return s + l.nextNode().text; }")
            << QStringList{"/r/項目"} << int(XPATH_STRING) << "ABx";
        QTest::newRow("empty node-set")
            << QByteArray("function f(l) { return l.length + ':' + l.nextNode(); }")
            << QStringList{"/r/none"} << int(XPATH_STRING) << "0:null";
        // Attributes are looked up by their full name: 'p:k' finds v, and 'k' finds nothing. join
        // writes null as an empty piece, as it does for the nodeValue of an element.
        QTest::newRow("element: name, value, type, attributes, xml")
            << QByteArray(
                   "function f(l) { var e = l.item(0); return [e.nodeName, e.nodeValue, "
                   "e.nodeType, e.getAttribute('p:k'), e.getAttribute('k'), e.xml].join('|'); }")
            << QStringList{"/r/p:e"} << int(XPATH_STRING) << R"(p:e||1|v||<p:e p:k="v">t</p:e>)";
        // The three nodes are written as type, name, value and markup. The types 2, 8 and 3 are
        // the DOM numbers for attribute, comment and text, and the nodes come in document order.
        QTest::newRow("attribute, text and comment nodes")
            << QByteArray(
                   "function f(l) { var s = []; for (var i = 0; i < l.length; i++) { var n = "
                   "l.item(i); s.push(n.nodeType + n.nodeName + '=' + n.nodeValue + '/' + n.xml); "
                   "} "
                   "return s.join(' '); }")
            << QStringList{"/r/@a | /r/comment() | /r/項目[1]/text()"} << int(XPATH_STRING)
            << "2a=1/a=\"1\" 8#comment=note/<!--note--> 3#text=x/x";
        // Text nodes count as children too: the second 項目 holds the text y and then the element b.
        QTest::newRow("childNodes")
            << QByteArray(
                   "function f(l) { var c = l.item(0).childNodes, s = ''; "
                   "for (var i = 0; i < c.length; i++) s += c.item(i).nodeName + ','; return s; }")
            << QStringList{"/r/項目[2]"} << int(XPATH_STRING) << "#text,b,";
        // The root has the DOM type 9. A namespace node appears like the attribute that declares
        // it, with the prefix in its name and the URI as its value.
        QTest::newRow("the root and a namespace node")
            << QByteArray(
                   "function f(d, n) { return d.item(0).nodeType + d.item(0).nodeName + ' ' + "
                   "n.item(0).nodeName + '=' + n.item(0).nodeValue; }")
            << QStringList{"/", "/r/namespace::p"} << int(XPATH_STRING)
            << "9#document xmlns:p=urn:p";
        // 2024 - 2018 gives year 6, and parseInt drops the zero of "05". yen cuts three digits at
        // a time from the end: ",567", then ",234,567", until "1" is left to go in front.
        QTest::newRow("era date and yen amount from node-sets")
            << era_and_yen +
                   "function f(d, m) { return era(d.item(0).text) + ' ' + yen(m.item(0).text); }"
            << QStringList{"/r/d", "/r/m"} << int(XPATH_STRING) << "令和6年5月1日 ￥1,234,567";
        // Both sides of the change of era: May 2019 is written with 元 instead of a 1, and April
        // 2019 still counts from 1988, 2019 - 1988 = 31.
        QTest::newRow("era date of the first year")
            << era_and_yen + "function f(d) { return era(d) + era('2019-04-30'); }"
            << QStringList{"'2019-05-01'"} << int(XPATH_STRING) << "令和元年5月1日平成31年4月30日";
        // Era-date code written for Internet Explorer reads "2024-05-01" as
        // new Date("2024/05/01").
        QTest::newRow("date texts as JScript reads them, in local time")
            << QByteArray(
                   "function f() { var s = [], texts = ['2024/05/01', '2024/5/1 9:30', "
                   "' 2024/05/01 09:30:15 ', '5/1/2024', '1/2/1985 23:59', '2024/13/01', "
                   "'2024/02/30x', '2024/05/01 24:00', '2024/05/01 9:5', '2024/05', "
                   "'12024/05/01', '5/1/24', new Array(100000).join(' ') + '2024/05/01']; "
                   "for (var i = 0; i < texts.length; i++) { var d = new Date(texts[i]); "
                   "s.push(isNaN(d) ? 'NaN' : [d.getFullYear(), d.getMonth() + 1, d.getDate(), "
                   "d.getHours(), d.getMinutes(), d.getSeconds()].join('.')); } "
                   "return s.join(' ') + ' ' + "
                   "(Date.parse('2024/05/01') == new Date(2024, 4, 1).getTime()); }")
            << QStringList{} << int(XPATH_STRING)
            << "2024.5.1.0.0.0 2024.5.1.9.30.0 2024.5.1.9.30.15 2024.5.1.0.0.0 1985.1.2.23.59.0 "
               "NaN NaN NaN NaN NaN NaN NaN NaN true";
        // The script keeps the constructor in D, replaces getTime and clears the global name. The
        // slash date must still be read, so the reading may not go through anything that the
        // script can overwrite.
        QTest::newRow("date texts read by the language's own Date, whatever a script replaced")
            << QByteArray(
                   "function f() { var D = Date; D.prototype.getTime = function () { return 0; }; "
                   "Date = null; return new D('2024/05/01').getFullYear(); }")
            << QStringList{} << int(XPATH_NUMBER) << "2024";
        // substr takes a start and a length, so (2, 3) of "abcdef" is "cde". The other two calls
        // add "a%20b" and "A".
        QTest::newRow("Annex B functions that JScript code uses")
            << QByteArray(
                   "function f(s) { return s.substr(2, 3) + escape('a b') + unescape('%41'); }")
            << QStringList{"'abcdef'"} << int(XPATH_STRING) << "cdea%20bA";
        // typeof gives "undefined" for a name that was not declared instead of throwing, so one
        // call can ask for all ten names.
        QTest::newRow("no host objects, no module loader")
            << QByteArray(
                   "function f() { return [typeof require, typeof print, typeof alert, "
                   "typeof Duktape, typeof performance, typeof setTimeout, typeof ActiveXObject, "
                   "typeof WScript, typeof module, typeof process].join(); }")
            << QStringList{} << int(XPATH_STRING)
            << "undefined,undefined,undefined,undefined,undefined,undefined,undefined,"
               "undefined,undefined,undefined";
    }
    void calls() {
        QFETCH(QByteArray, code);
        QFETCH(QStringList, arguments);
        QFETCH(int, type);
        QFETCH(QString, expected);
        ScriptBudget budget;
        Result<ScriptContext> context = context_with(budget, code);
        QVERIFY2(context, context.failure().c_str());
        // Starts as a type that no row expects, so a call that failed to set it could not pass the
        // comparison below.
        xmlXPathObjectType result_type = XPATH_UNDEFINED;
        const Result<std::string> result = call_f(*context, arguments, &result_type);
        QVERIFY2(result, result.failure().c_str());
        QCOMPARE(QString::fromStdString(*result), expected);
        QCOMPARE(int(result_type), type);
    }

    // `reason` is matched as the beginning of the failure text, so a row can give just the stable
    // part of an engine message.
    void failures_data() {
        QTest::addColumn<QByteArray>("code");
        QTest::addColumn<bool>("top_level");  // whether running the script fails, not the call
        QTest::addColumn<QString>("reason");
        QTest::addColumn<bool>("bomb");  // run with little memory rather than a short time

        // The newline after the opening brace puts the throw on the second line, and the failure
        // has to carry that number.
        QTest::newRow("a call that throws")
            << QByteArray("function f() {\n throw new Error('bad date'); }") << false
            << "Error: bad date (line 2)" << false;
        QTest::newRow("a script that throws as it runs")
            << QByteArray("var table = undefinedTable.x;") << true
            << "ReferenceError: identifier 'undefinedTable' undefined (line 1)" << false;
        QTest::newRow("a syntax error")
            << QByteArray("function f( {") << true << "SyntaxError" << false;
        // Running this script succeeds, since defining a variable named f is allowed. The error
        // appears when the name is called.
        QTest::newRow("a name that is no function")
            << QByteArray("var f = 1;") << false << "TypeError: f is not a function" << false;
        QTest::newRow("an endless loop") << QByteArray("function f() { while (true) {} }") << false
                                         << "the scripts ran longer than 200 ms" << false;
        // The script's catch may take the error that stops the inner loop, and the outer loop then
        // starts it again. The call must end all the same, and with the reason of the limit.
        QTest::newRow("an endless loop that catches what stops it")
            << QByteArray("function f() { for (;;) { try { while (true) {} } catch (e) {} } }")
            << false << "the scripts ran longer than 200 ms" << false;
        QTest::newRow("an endless loop at the top level")
            << QByteArray("for (;;) {}") << true << "the scripts ran longer than 200 ms" << false;
        QTest::newRow("a memory bomb")
            << QByteArray("function f() { var a = []; for (;;) a.push('x' + a.length); }") << false
            << "the scripts needed more than 8 MB" << true;
        // Doubling reaches the limit in a few steps with single large requests: from one
        // character, 23 doublings make 8388608. The row above gets there through many small ones.
        QTest::newRow("a string that doubles")
            << QByteArray("function f() { var s = 'x'; for (;;) s = s + s; }") << false
            << "the scripts needed more than 8 MB" << true;
    }
    void failures() {
        QFETCH(QByteArray, code);
        QFETCH(bool, top_level);
        QFETCH(QString, reason);
        QFETCH(bool, bomb);
        // A bomb gets a small memory limit and a minute, the other rows 200 ms and 64 MB, so that
        // the limit named in `reason` is the one that is hit.
        ScriptBudget budget(bomb ? little_memory : short_time);
        Result<ScriptContext> context = context_with(budget, code);
        // Checks at which stage the row fails. It also guards the dereference below, because the
        // test ends here if the script did not run although it should have.
        QCOMPARE(!context, top_level);
        if (!top_level) {
            const Result<std::string> result = call_f(*context, {"/r/項目"});
            QVERIFY(!result);
            QVERIFY2(QString::fromStdString(result.failure()).startsWith(reason),
                     result.failure().c_str());
        } else {
            QVERIFY2(QString::fromStdString(context.failure()).startsWith(reason),
                     context.failure().c_str());
        }
    }

    // A node list kept by one call is refused by the next one too (their lists are gone).
    void node_list_kept_between_calls() {
        ScriptBudget budget;
        Result<ScriptContext> context =
            context_with(budget,
                         "var kept; function f(l) { if (!kept) { kept = l; return 'kept'; } "
                         "return kept.length + kept.item(0).text; }");
        // On the second call `kept` still refers to the list of the first one, whose document
        // call_f has freed by then. Reading its length has to throw, since the nodes behind it no
        // longer exist.
        QVERIFY(context);
        QCOMPARE(*call_f(*context, {"/r/項目"}), std::string("kept"));
        const Result<std::string> second = call_f(*context, {"/r/項目"});
        QVERIFY(!second);
        QVERIFY(second.failure().find("outside the call") != std::string::npos);
    }

    // The limits are the transformation's: what one call used counts for the next.
    void time_is_counted_over_calls() {
        // The limit is two seconds here, so that some calls of 50 ms succeed before the sum of
        // them crosses it.
        ScriptBudget budget({std::size_t{8} << 20, std::chrono::seconds(2)});
        Result<ScriptContext> context =
            context_with(budget,
                         "function f() { var end = Date.now() + 50; while (Date.now() < end) {} } "
                         "function g() { return 1; }");
        QVERIFY(context);
        int calls = 0;
        // The bound of 100 ends the loop if the time were not added up over the calls. The count
        // would then be 100 and fail the check below.
        while (call_f(*context, {}) && calls < 100) {
            ++calls;
        }
        // Each call runs at least 50 ms, so no more than 40 fit in the 2 s of them all, and one
        // more that crosses the limit may end before the engine looks at the time.
        QVERIFY2(calls >= 1 && calls <= 41, QByteArray::number(calls));
        // Once the time is used up, not even a call too short for the engine to look starts.
        const Result<std::string> after = call_f(*context, {}, nullptr, "g");
        QVERIFY(!after);
        // The message writes this limit in seconds, while the short one elsewhere appears as "200
        // ms".
        QCOMPARE(after.failure(), std::string("the scripts ran longer than 2 s"));
    }

    void transformations_data() {
        QTest::addColumn<QByteArray>("xsl");
        // As empty stands for failure, a row cannot describe a transformation that succeeds and
        // writes nothing.
        QTest::addColumn<QString>("output");  // empty: the transformation fails
        QTest::addColumn<QString>("errors");
        QTest::addColumn<bool>("bomb");  // run with little memory rather than a short time

        QTest::newRow("JScript with a node-set argument")
            << scripted(script("function f(n) { return n.item(0).nodeName + '=' + n.item(0).text + "
                               "n.length; }"),
                        "user:f(/r)")
            << "r=x1"
            << "" << false;
        // The language is compared without regard to case, and a block without the attribute is
        // run as well.
        QTest::newRow("language JavaScript in any case, and none at all")
            << scripted(script("function a() { return 'a'; }", "language=\"javascript\"") +
                            script("function b() { return 'b'; }", ""),
                        "concat(user:a(), user:b())")
            << "ab"
            << "" << false;
        // The variable of the first block is visible in the function of the second: 2 * 3 = 6.
        QTest::newRow("blocks of one prefix share a context")
            << scripted(script("var rate = 3;") + script("function f(n) { return n * rate; }"),
                        "user:f(2)")
            << "6"
            << "" << false;
        // Both blocks define the same two names. In a shared context the later block would
        // overwrite the earlier, and both calls would give the same word.
        QTest::newRow("each prefix has its own context")
            << scripted(script("var v = 'user'; function f() { return v; }") +
                            script("var v = 'other'; function f() { return v; }",
                                   "language=\"JScript\"", "other"),
                        "concat(user:f(), '/', other:f())")
            << "user/other"
            << "" << false;
        QTest::newRow("VBScript")
            << scripted(script("Function f()\nf = 1\nEnd Function", "language=\"VBScript\""),
                        "user:f()")
            << ""
            << "msxsl:script: the language \"VBScript\" is not supported (only JScript and "
               "JavaScript)\n"
            << false;
        // The template calls no script function at all, so the block alone is enough to make the
        // transformation fail.
        QTest::newRow("an undeclared implements-prefix")
            << scripted(script("function f() {}", "", "nowhere"), "1") << ""
            << "msxsl:script: implements-prefix \"nowhere\" names no namespace\n"
            << false;
        // A thrown string is reported as it is, without the error class and line number that an
        // Error object brings along.
        QTest::newRow("a call that throws stops the transformation")
            << scripted(script("function f() { throw 'no code ' + 7; }"),
                        "concat(user:f(), user:f())")
            << ""
            << "msxsl:script: f(): no code 7\n"
            << false;
        QTest::newRow("an endless loop stops the transformation")
            << scripted(script("function f() { while (true) {} }"), "user:f()") << ""
            << "msxsl:script: f(): the scripts ran longer than 200 ms\n"
            << false;
        QTest::newRow("a memory bomb stops the transformation")
            << scripted(script("function f() { var a = []; for (;;) a.push({}); }"), "user:f()")
            << ""
            << "msxsl:script: f(): the scripts needed more than 8 MB\n"
            << true;
    }
    void transformations() {
        QFETCH(QByteArray, xsl);
        QFETCH(QString, output);
        QFETCH(QString, errors);
        QFETCH(bool, bomb);
        std::string reported;
        // An endless loop runs under the short time and a bomb under the little memory, as in the
        // failures test.
        const std::optional<std::string> result =
            transform_with_scripts(xsl, bomb ? little_memory : short_time, reported);
        QCOMPARE(QString::fromStdString(result.value_or("")), output);
        // The line before reads a failure and an empty output alike, so whether there is a result
        // is checked separately.
        QCOMPARE(result.has_value(), !output.isEmpty());
        // libxslt puts a line of its own before each error (where it happened).
        QVERIFY2(QString::fromStdString(reported).endsWith(errors), reported.c_str());
        // Every text ends with an empty one, so the check before passes whatever was reported when
        // no error is expected. This one makes sure that a successful row reported nothing.
        QCOMPARE(reported.empty(), errors.isEmpty());
    }

    // Through the XSLT route: the page of a form whose scripts stand in an imported or included
    // stylesheet, and the route's failure (the text tree follows) for a script that throws or
    // is VBScript.
    void route_data() {
        // The value becomes the name of the XSLT element, "import" giving xsl:import, so that both
        // ways of taking in a file run the same test.
        QTest::addColumn<QByteArray>("reference");  // how main.xsl takes common.xsl in
        QTest::addColumn<QByteArray>("common");
        QTest::addColumn<QString>("page_holds");  // pieces between "|"; empty: no page

        // string() and number() turn the nodes into plain values first: era calls substr on its
        // argument, which a node list does not offer.
        const QByteArray body =
            "<xsl:template match=\"/\"><html><body><p><xsl:value-of "
            "select=\"user:era(string(r/d))\"/>"
            "</p><p><xsl:value-of "
            "select=\"user:yen(number(r/m))\"/></p></body></html></xsl:template>";
        QTest::newRow("era and yen from an import")
            << QByteArray("import") << stylesheet(script(era_and_yen) + body, script_namespaces)
            << "<p>令和6年5月1日</p>|<p>￥1,234,567</p>";
        QTest::newRow("era and yen from an include")
            << QByteArray("include") << stylesheet(script(era_and_yen) + body, script_namespaces)
            << "<p>令和6年5月1日</p>|<p>￥1,234,567</p>";
        // The throw stands at the top level, so the script fails before a function of it can be
        // called, and there is no page.
        QTest::newRow("a throwing script")
            << QByteArray("import")
            << stylesheet(script("throw new Error('x');") + body, script_namespaces) << "";
        QTest::newRow("VBScript")
            << QByteArray("import")
            << stylesheet(script("Function era(d)\nEnd Function", "language=\"VBScript\"") + body,
                          script_namespaces)
            << "";
    }
    void route() {
        QFETCH(QByteArray, reference);
        QFETCH(QByteArray, common);
        QFETCH(QString, page_holds);
        XsltFixture fixture;
        fixture.write("doc.xml", "<r><d>2024-05-01</d><m>1234567</m></r>");
        // The main stylesheet holds nothing but the reference, so both the template and the
        // scripts have to come from common.xsl.
        fixture.write("main.xsl", stylesheet("<xsl:" + reference + " href=\"common.xsl\"/>"));
        fixture.write("common.xsl", common);
        const std::optional<std::string> page =
            xslt_page(fixture.path("doc.xml"), fixture.path("main.xsl"), fixture.root(),
                      PagePlace::Elsewhere);
        QCOMPARE(page.has_value(), !page_holds.isEmpty());
        if (page) {
            // The pieces are looked for one by one and in no fixed order, so the markup around
            // them may change without breaking the test.
            for (const QString& piece : page_holds.split('|')) {
                QVERIFY2(QString::fromStdString(*page).contains(piece), page->c_str());
            }
            // The script source is full of this word. Finding it in the page would mean that the
            // code was copied into the output as text.
            QVERIFY(!QString::fromStdString(*page).contains("function"));
        }
    }
};

QTEST_GUILESS_MAIN(StylesheetScriptsTest)
#include "test_stylesheet_scripts.moc"
