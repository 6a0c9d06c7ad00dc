#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "base/result.h"

// Prints exported pages to PDF through a headless Chromium-family browser. Each worker process
// keeps one browser for all its pages and prints them over its DevTools pipe, one after another
// in one tab, starting it again when it dies or stops answering; a browser that never answers there
// prints each page in a run of its own, as browsers without the pipe can.
class PdfPrinter {
public:
    // `workspace` is a private directory that holds one browser profile per worker.
    PdfPrinter(std::string browser, std::string workspace, std::chrono::milliseconds timeout)
        : browser_(std::move(browser)), workspace_(std::move(workspace)), timeout_(timeout) {}

    // Prints the page `page_text`, exported at the absolute path `page_path`, to the new file
    // `pdf_path` on A4 with backgrounds and without the browser's header and footer. The
    // browser reads a temporary copy beside the page, so relative references resolve as in
    // the page, while the exported page itself stays exactly as generated.
    // Past the time limit the page's tab is closed, or the browser stopped when it does not
    // answer that either.
    enum class Route { KeptBrowser, OwnRun };
    Result<Route> print(unsigned worker, const std::string& page_path, std::string_view page_text,
                        const std::string& pdf_path) const;

    const std::string& browser() const { return browser_; }
    const std::string& workspace() const { return workspace_; }
    std::chrono::milliseconds timeout() const { return timeout_; }

private:
    std::string browser_;
    std::string workspace_;
    std::chrono::milliseconds timeout_;
};

// The text the browser prints: the page, with a closing style element that asks for A4 and
// for backgrounds. At the very end it joins the body in any HTML document.
std::string print_copy_text(std::string_view page_text);
