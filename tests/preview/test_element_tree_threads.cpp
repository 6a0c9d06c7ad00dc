#include <QTest>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "preview/element_tree.h"
#include "preview/format_xml.h"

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
        const std::vector<Case> cases = {
            {"<?xml version=\"1.0\" encoding=\"Shift_JIS\"?><a>\x93\xfa\x96\x7b\x87\x40</a>",
             "日本①"},
            {"<?xml version=\"1.0\" encoding=\"CP932\"?><a>\x93\xfa\x96\x7b\x81\x60</a>", "日本～"},
            {"<?xml version=\"1.0\" encoding=\"EUC-JP\"?><a>\xc6\xfc\xcb\xdc\x8f\xb0\xa1</a>",
             "日本丂"},
        };
        std::atomic<int> right{0};
        std::atomic<bool> go{false};
        std::vector<std::thread> threads;
        constexpr int per_case = 8;
        for (int i = 0; i < per_case * int(cases.size()); ++i) {
            threads.emplace_back([&, i] {
                const Case& c = cases[std::size_t(i) % cases.size()];
                while (!go) {
                }
                std::string error;
                const auto tree = parse_element_tree(c.document, error);
                if (tree && tree->root().leading_text() == c.text) {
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

    void threads_read_one_tree() {
        std::string error;
        const auto tree = parse_element_tree("<a x=\"1\">t<b>u</b><c/></a>", error);
        QVERIFY(tree);
        const std::string expected = *format_xml(tree->root(), {}, error);
        std::atomic<int> same{0};
        std::vector<std::thread> threads;
        for (int i = 0; i < 8; ++i) {
            threads.emplace_back([&] {
                std::string thread_error;
                for (int round = 0; round < 1000; ++round) {
                    if (format_xml(tree->root(), {}, thread_error) != expected) {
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
