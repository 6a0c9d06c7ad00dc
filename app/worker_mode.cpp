#include "app/worker_mode.h"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <functional>
#include <new>
#include <string>

#include "catalogue/xml_catalogue.h"
#include "platform/console.h"
#include "platform/memory_cap.h"
#include "preview/page_generation.h"
#include "preview/preview_file.h"
#include "requests/worker_messages.h"
#include "sources/nested_archives.h"

namespace {

constexpr char unreadable_request[] = "作業の依頼を読み取れません";

// Progress and the last word go out at once; the files of a load wait for a full buffer.
void send(const reply::Any& message, bool at_once = true) {
    const std::string line = reply::line_of(message);
    std::fwrite(line.data(), 1, line.size(), stdout);
    if (at_once) {
        std::fflush(stdout);
    }
}

std::uint8_t preview(const request::PreviewPage& request, const request::Context&) {
    // The page is read from the temporary directory: its relative references must resolve
    // against the document's folder.
    const auto write_page = [&](PageSink& sink) {
        generate_html_page(request.document, request.xslt, request.source_root,
                           PagePlace::Elsewhere, sink);
    };
    if (!request.page) {
        send(reply::Failed{unreadable_request});
        return 0;
    }
    if (Result<> written = write_page_into(*request.page, write_page); !written) {
        send(reply::Failed{written.failure()});
        return 0;
    }
    send(reply::Done{});
    return 1;
}

// Progress goes out as the core reports it (each member; each folder and every few hundred
// files): a stale count would hide behind a long member or a long folder. The window stops
// a worker by ending it, so the core is never asked to stop.
std::uint8_t extract(const request::Extraction& request, const request::Context&) {
    const auto extracted = extract_zip_archive_and_nested(
        request.archive, request.directory,
        [](std::size_t done, std::size_t members) {
            send(reply::Progress{static_cast<long long>(done), static_cast<long long>(members)});
            return true;
        },
        request.password);
    if (!extracted) {
        send(reply::Failed{extracted.failure()});
        return 0;
    }
    for (const RenamedMember& member : extracted->renamed) {
        send(reply::Renamed{member.written, member.archived}, false);
    }
    send(reply::Done{});
    return 1;
}

std::uint8_t load(const request::Load& request, const request::Context&) {
    std::vector<CatalogueEntry> catalogue;
    const auto built = build_catalogue(request.folder, catalogue, [](std::size_t found) {
        send(reply::Found{static_cast<long long>(found)});
        return true;
    });
    for (CatalogueEntry& entry : catalogue) {
        send(reply::File{std::move(entry.path), std::move(entry.display),
                         std::move(entry.stylesheet)},
             false);
    }
    if (!built) {
        send(reply::Failed{built.failure()});
        return 0;
    }
    send(reply::Done{});
    return 1;
}

// The window's worker serves the window's long steps.
constexpr request::Handlers handlers{.preview_page = preview, .extraction = extract, .load = load};

std::string memory_exhausted(std::uint64_t cap) {
    if (cap == 0) {
        return "メモリが足りません";
    }
    return "メモリの上限（" + std::to_string(cap >> 20) + " MB）に達しました";
}

void serve(std::string_view line) {
    const std::function<void(std::string_view)> no_report = [](std::string_view) {
    };
    if (!request::serve(line, handlers, {0, no_report})) {
        send(reply::Failed{unreadable_request});
    }
}

}  // namespace

void serve_as_worker_if_started_as_one() {
    if (std::getenv(worker_mode_variable) == nullptr) {
        return;
    }
    use_binary_standard_streams();
    // The window runs one worker at a time.
    const std::uint64_t cap = worker_address_space_cap(1);
    if (cap != 0) {
        cap_address_space(cap);
    }
    std::string request;
    char buffer[4096];
    std::size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof buffer, stdin)) > 0) {
        request.append(buffer, got);
    }
    if (!request.empty() && request.back() == '\n') {
        request.pop_back();
    }
    try {
        serve(request);
    } catch (const std::bad_alloc&) {
        send(reply::Failed{memory_exhausted(cap)});
    } catch (const std::exception& failure) {
        send(reply::Failed{failure.what()});
    }
    // The window's temporary data are the window's: nothing here is left to clean up.
    std::fflush(stdout);
    std::_Exit(0);
}
