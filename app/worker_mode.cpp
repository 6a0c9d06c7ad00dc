#include "app/worker_mode.h"

#include <exception>
#include <new>
#include <string>

#include "catalogue/xml_catalogue.h"
#include "platform/memory_cap.h"
#include "platform/worker_pool.h"
#include "preview/page_generation.h"
#include "preview/preview_file.h"
#include "requests/worker_messages.h"
#include "sources/nested_archives.h"

namespace {

constexpr char unreadable_request[] = "作業の依頼を読み取れません";

// Progress and the last word go out at once; the files of a load wait for a full buffer, and
// go as one message of many lines.
class Replies {
public:
    explicit Replies(const request::Context& context) : context_(context) {}
    Replies(const Replies&) = delete;
    Replies& operator=(const Replies&) = delete;

    void send(const reply::Any& message, bool at_once = true) {
        held_ += reply::line_of(message);
        if (at_once || held_.size() >= buffer_size) {
            context_.report(held_);
            held_.clear();
        }
    }

private:
    static constexpr std::size_t buffer_size = 4096;
    const request::Context& context_;
    std::string held_;
};

std::uint8_t preview(const request::PreviewPage& request, const request::Context& context) {
    Replies replies(context);
    // The page is read from the temporary directory: its relative references must resolve
    // against the document's folder.
    const auto write_page = [&](PageSink& sink) {
        generate_html_page(request.document, request.xslt, request.source_root,
                           PagePlace::Elsewhere, sink);
    };
    if (!request.page) {
        replies.send(reply::Failed{unreadable_request});
        return 0;
    }
    if (Result<> written = write_page_into(*request.page, write_page); !written) {
        replies.send(reply::Failed{written.failure()});
        return 0;
    }
    replies.send(reply::Done{});
    return 1;
}

// Progress goes out as the core reports it (each member; each folder and every few hundred
// files): a stale count would hide behind a long member or a long folder. The window stops
// a worker by ending it, so the core is never asked to stop.
std::uint8_t extract(const request::Extraction& request, const request::Context& context) {
    Replies replies(context);
    const auto extracted = extract_zip_archive_and_nested(
        request.archive, request.directory,
        [&](std::size_t done, std::size_t members) {
            replies.send(
                reply::Progress{static_cast<long long>(done), static_cast<long long>(members)});
            return true;
        },
        request.password);
    if (!extracted) {
        replies.send(reply::Failed{extracted.failure()});
        return 0;
    }
    for (const RenamedMember& member : extracted->renamed) {
        replies.send(reply::Renamed{member.written, member.archived}, false);
    }
    replies.send(reply::Done{});
    return 1;
}

std::uint8_t load(const request::Load& request, const request::Context& context) {
    Replies replies(context);
    std::vector<CatalogueEntry> catalogue;
    const auto built = build_catalogue(request.folder, catalogue, [&](std::size_t found) {
        replies.send(reply::Found{static_cast<long long>(found)});
        return true;
    });
    for (CatalogueEntry& entry : catalogue) {
        replies.send(reply::File{std::move(entry.path), std::move(entry.display),
                                 std::move(entry.stylesheet)},
                     false);
    }
    if (!built) {
        replies.send(reply::Failed{built.failure()});
        return 0;
    }
    replies.send(reply::Done{});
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

std::uint8_t serve(std::string_view line, unsigned worker, const platform::WorkerReport& report) {
    const request::Context context{worker, report};
    Replies replies(context);
    try {
        if (const auto served =
                request::serve(line.substr(0, line.find('\n')), handlers, context)) {
            return *served;
        }
        replies.send(reply::Failed{unreadable_request});
    } catch (const std::bad_alloc&) {
        replies.send(reply::Failed{memory_exhausted(worker_address_space_cap(1))});
    } catch (const std::exception& failure) {
        replies.send(reply::Failed{failure.what()});
    }
    return 0;
}

}  // namespace

void serve_as_worker_if_started_as_one() {
    platform::serve_worker_requests_if_started_as_one(serve);
}
