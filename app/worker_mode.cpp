#include "app/worker_mode.h"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <new>
#include <string>

#include "app/startup.h"
#include "app/worker_protocol.h"
#include "catalogue/xml_catalogue.h"
#include "platform/console.h"
#include "platform/memory_cap.h"
#include "preview/page_generation.h"
#include "preview/preview_file.h"
#include "sources/nested_archives.h"

namespace {

// Progress and the last word go out at once; the files of a load wait for a full buffer.
void send(const std::vector<std::string_view>& words, bool at_once = true) {
    const std::string line = message_line(words);
    std::fwrite(line.data(), 1, line.size(), stdout);
    if (at_once) {
        std::fflush(stdout);
    }
}

void preview(const std::string& xml_path, const std::string& source_root,
             const std::string& page_path) {
    // The page is read from the temporary directory: its relative references must resolve
    // against the document's folder.
    const auto write_page = [&](PageSink& sink) {
        generate_html_page(xml_path, XSLT_AVAILABLE, source_root, PagePlace::Elsewhere, sink);
    };
    if (Result<> written = write_page_into(page_path, write_page); !written) {
        send({worker_message::failed, written.failure()});
        return;
    }
    send({worker_message::done});
}

// Progress goes out as the core reports it (each member; each folder and every few hundred
// files): a stale count would hide behind a long member or a long folder. The window stops
// a worker by ending it, so the core is never asked to stop.
void extract(const std::string& archive, const std::string& directory,
             const std::string& password) {
    const auto extracted = extract_zip_archive_and_nested(
        archive, directory,
        [](std::size_t done, std::size_t members) {
            send({worker_message::progress, std::to_string(done), std::to_string(members)});
            return true;
        },
        password);
    if (!extracted) {
        send({worker_message::failed, extracted.failure()});
        return;
    }
    for (const RenamedMember& member : extracted->renamed) {
        send({worker_message::renamed, member.written, member.archived}, false);
    }
    send({worker_message::done});
}

void load(const std::string& folder) {
    std::vector<CatalogueEntry> catalogue;
    const auto built = build_catalogue(folder, catalogue, [](std::size_t found) {
        send({worker_message::found, std::to_string(found)});
        return true;
    });
    for (const CatalogueEntry& entry : catalogue) {
        std::vector<std::string_view> words{worker_message::file, entry.path, entry.display};
        if (entry.stylesheet) {
            words.push_back(*entry.stylesheet);
        }
        send(words, false);
    }
    send(built ? std::vector<std::string_view>{worker_message::done}
               : std::vector<std::string_view>{worker_message::failed, built.failure()});
}

std::string memory_exhausted(std::uint64_t cap) {
    if (cap == 0) {
        return "メモリが足りません";
    }
    return "メモリの上限（" + std::to_string(cap >> 20) + " MB）に達しました";
}

void serve(std::string_view request) {
    const auto words = parse_message_line(request);
    if (words && !words->empty()) {
        const std::string& kind = words->front();
        if (kind == worker_message::preview && words->size() == 4) {
            return preview((*words)[1], (*words)[2], (*words)[3]);
        }
        if (kind == worker_message::extract && (words->size() == 3 || words->size() == 4)) {
            return extract((*words)[1], (*words)[2], words->size() == 4 ? (*words)[3] : "");
        }
        if (kind == worker_message::load && words->size() == 2) {
            return load((*words)[1]);
        }
    }
    send({worker_message::failed, "作業の依頼を読み取れません"});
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
        send({worker_message::failed, memory_exhausted(cap)});
    } catch (const std::exception& failure) {
        send({worker_message::failed, failure.what()});
    }
    // The window's temporary data are the window's: nothing here is left to clean up.
    std::fflush(stdout);
    std::_Exit(0);
}
