#include <QTest>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "platform/test_support.h"
#include "preview/format_xml.h"
#include "preview/page_sink.h"
#include "preview/xml_reader.h"

namespace {

// The rendered text of a document, or nothing when it does not parse.
std::string rendered(const std::string& document) {
    StringPageSink sink;
    TextTreeRenderer renderer(sink);
    return read_xml(document, renderer) && renderer.rendered() ? sink.take() : std::string();
}

}  // namespace

// Its own program, so that the threads below are the first to need the decoding tables of
// the legacy encodings and race to build them.
class ElementTreeThreadsTest : public QObject {
    Q_OBJECT

private slots:
    void parsers_share_the_decoding_tables() {
        struct Case {
            std::string document;
            std::string text;
        };
        std::vector<Case> cases = {
            {"<?xml version=\"1.0\" encoding=\"Shift_JIS\"?><a>\x93\xfa\x96\x7b\x87\x40</a>",
             "&lt;a&gt;日本①&lt;/a&gt;"},
            {"<?xml version=\"1.0\" encoding=\"CP932\"?><a>\x93\xfa\x96\x7b\x81\x60</a>",
             "&lt;a&gt;日本～&lt;/a&gt;"},
            {"<?xml version=\"1.0\" encoding=\"EUC-JP\"?><a>\xc6\xfc\xcb\xdc\x8f\xb0\xa1</a>",
             "&lt;a&gt;日本丂&lt;/a&gt;"},
        };
        if (!platform::test_support::wine_version().empty()) {
            // Wine's code page 20932 has no JIS X 0212: its EUC-JP is the JIS X 0208 part.
            cases.back() = {"<?xml version=\"1.0\" encoding=\"EUC-JP\"?><a>\xc6\xfc\xcb\xdc</a>",
                            "&lt;a&gt;日本&lt;/a&gt;"};
        }
        std::atomic<int> right{0};
        std::atomic<bool> go{false};
        std::vector<std::thread> threads;
        constexpr int per_case = 8;
        for (int i = 0; i < per_case * int(cases.size()); ++i) {
            threads.emplace_back([&, i] {
                const Case& c = cases[std::size_t(i) % cases.size()];
                while (!go) {
                }
                if (rendered(c.document) == c.text) {
                    ++right;
                }
            });
        }
        go = true;
        for (std::thread& thread : threads) {
            thread.join();
        }
        QCOMPARE(right.load(), per_case * int(cases.size()));
    }

    // Renderers share nothing: threads rendering at once all get the same text.
    void threads_render_at_once() {
        const std::string document = "<a x=\"1\">t<b>u</b><c/></a>";
        const std::string expected = rendered(document);
        QCOMPARE(QByteArray::fromStdString(expected),
                 QByteArray(
                     "&lt;a x=\"1\"&gt;\n  t\n  &lt;b&gt;u&lt;/b&gt;\n  &lt;c /&gt;\n&lt;/a&gt;"));
        std::atomic<int> same{0};
        std::vector<std::thread> threads;
        for (int i = 0; i < 8; ++i) {
            threads.emplace_back([&] {
                for (int round = 0; round < 1000; ++round) {
                    if (rendered(document) != expected) {
                        return;
                    }
                }
                ++same;
            });
        }
        for (std::thread& thread : threads) {
            thread.join();
        }
        QCOMPARE(same.load(), 8);
    }
};

QTEST_APPLESS_MAIN(ElementTreeThreadsTest)
#include "test_element_tree_threads.moc"
