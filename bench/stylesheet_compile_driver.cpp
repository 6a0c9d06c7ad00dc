// What adapting a stylesheet's expressions adds to compiling it, for bench/stylesheet_compile.sh:
//   bench_stylesheet_compile LINES TIMES form|absolute
// generates a stylesheet of about LINES lines and prints "rewrite_ms compile_ms": the best of
// TIMES runs of adapt_stylesheet_dialect on the parsed stylesheet, and of reading the stylesheet
// and compiling the adapted one (what the route does besides).
#include <libxml/parser.h>
#include <libxslt/xslt.h>
#include <libxslt/xsltInternals.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "preview/stylesheet_dialect.h"
#include "preview/xslt_route_libraries.h"

namespace {

// Five lines a template, in the way of a form, its paths naming Japanese elements: one expression
// in six starts at the root, or with `every_path_absolute` five in six (all but an ASCII one).
std::string generated_stylesheet(int lines, bool every_path_absolute) {
    const std::string absolute = "/申請書/申請者";
    const std::string other = every_path_absolute ? absolute : "申請者";
    std::string text =
        "<xsl:stylesheet version=\"1.0\" xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\">\n";
    for (int n = 0; n * 5 < lines; ++n) {
        const std::string number = std::to_string(n);
        text +=
            "<xsl:template match=\"申請書/項目[@番号='" + number + "'][" + other + "/@版 = 2]\">\n";
        text += "  <tr class=\"r{" + other + "/@版}\"><td><xsl:value-of select=\"concat(" +
                absolute + "/氏名, '様', item/a)\"/></td>\n";
        text += "  <td><xsl:if test=\"count(" + other + "/項目) &gt; " + number +
                "\"><xsl:value-of select=\"item/a[" + number + "]\"/></xsl:if></td>\n";
        text += "  <td><xsl:apply-templates select=\"" + other + "/明細[@n = " + number +
                "]/行 | row/cell\"/></td></tr>\n";
        text += "</xsl:template>\n";
    }
    return text + "</xsl:stylesheet>\n";
}

template <typename Step>
double milliseconds(Step step) {
    const auto start = std::chrono::steady_clock::now();
    step();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
        .count();
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mix = argc == 4 ? argv[3] : "";
    if (argc != 4 || std::atoi(argv[1]) < 5 || std::atoi(argv[2]) < 1 ||
        (mix != "form" && mix != "absolute")) {
        std::fprintf(stderr, "usage: bench_stylesheet_compile LINES TIMES form|absolute\n");
        return 2;
    }
    prepare_xslt_libraries();
    const std::string text = generated_stylesheet(std::atoi(argv[1]), mix == "absolute");
    double rewrite = 1e300;
    double compile = 1e300;
    for (int run = 0; run < std::atoi(argv[2]); ++run) {
        xmlDocPtr doc = nullptr;
        const double parse = milliseconds([&] {
            doc = xmlReadMemory(text.data(), static_cast<int>(text.size()), "bench.xsl", nullptr,
                                XSLT_PARSE_OPTIONS);
        });
        if (doc == nullptr) {
            std::fprintf(stderr, "the generated stylesheet is not well-formed\n");
            return 1;
        }
        rewrite = std::min(rewrite, milliseconds([&] { adapt_stylesheet_dialect(doc); }));
        xsltStylesheetPtr style = nullptr;
        compile =
            std::min(compile, parse + milliseconds([&] { style = xsltParseStylesheetDoc(doc); }));
        if (style == nullptr || style->errors != 0) {
            std::fprintf(stderr, "the adapted stylesheet does not compile\n");
            return 1;
        }
        xsltFreeStylesheet(style);
    }
    std::printf("%.3f %.3f\n", rewrite, compile);
    return 0;
}
