/*
 * Builds and parses the byte frames that a worker and its parent exchange, runs one request on the
 * worker's side, and words the reports of a worker's end. Senders build whole frames with
 * message_frame and finished_frame; receivers append raw bytes to a pending string and let
 * take_frames pass on what is complete. Control messages are ordinary message frames under a
 * reserved index, so they need no parsing of their own.
 */
#include "platform/worker_frames.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

namespace platform::worker_frames {

namespace {

// Copies the struct as it lies in memory, in native byte order, so both ends must share its
// layout.
std::string header_bytes(std::size_t index, std::uint64_t length) {
    const Header header{index, length};
    return std::string(reinterpret_cast<const char*>(&header), sizeof header);
}

}  // namespace

std::string message_frame(std::size_t index, std::string_view text) {
    return header_bytes(index, text.size()).append(text);
}

std::string finished_frame(std::size_t index, std::uint8_t result) {
    return header_bytes(index, finished_length).append(1, static_cast<char>(result));
}

// The views passed to on_message point into `pending`, so a callback must copy what it keeps and
// must not change `pending`.
void take_frames(std::string& pending,
                 const std::function<void(std::size_t, std::string_view)>& on_message,
                 const std::function<void(std::size_t, std::uint8_t)>& on_finished) {
    std::size_t used = 0;
    while (pending.size() - used >= sizeof(Header)) {
        Header header{};
        std::memcpy(&header, pending.data() + used, sizeof header);
        const bool finished = header.length == finished_length;
        const std::size_t length = finished ? 1 : static_cast<std::size_t>(header.length);
        // An incomplete frame stays for the next call. With 28 bytes pending and a first frame of
        // 16 + 2, 18 are used and 10 remain. Subtracting on the left keeps a huge length from
        // overflowing a sum.
        if (pending.size() - used - sizeof header < length) {
            break;
        }
        const auto index = static_cast<std::size_t>(header.index);
        const std::string_view body =
            std::string_view(pending).substr(used + sizeof header, length);
        if (finished) {
            on_finished(index, static_cast<std::uint8_t>(body[0]));
        } else {
            on_message(index, body);
        }
        used += sizeof header + length;
    }
    // Erasing once after the loop avoids shifting the rest for each frame.
    pending.erase(0, used);
}

std::string take_message_texts(std::string& pending) {
    std::string texts;
    take_frames(
        pending,
        [&](std::size_t index, std::string_view text) {
            if (index != control_index) {
                texts += text;
            }
        },
        [](std::size_t, std::uint8_t) {});
    return texts;
}

std::string control_frame() {
    return message_frame(control_index, {});
}

// An empty list gives the same bytes as control_frame; the parent tells them apart by whether it
// has a withdrawal under way.
std::string withdrawn_frame(const std::vector<std::size_t>& indexes) {
    std::string text;
    for (const std::size_t index : indexes) {
        const std::uint64_t wide = index;
        text.append(reinterpret_cast<const char*>(&wide), sizeof wide);
    }
    return message_frame(control_index, text);
}

std::vector<std::size_t> withdrawn_indexes(std::string_view text) {
    std::vector<std::size_t> indexes;
    for (; text.size() >= sizeof(std::uint64_t); text.remove_prefix(sizeof(std::uint64_t))) {
        std::uint64_t wide = 0;
        std::memcpy(&wide, text.data(), sizeof wide);
        indexes.push_back(static_cast<std::size_t>(wide));
    }
    return indexes;
}

// The finished frame goes out only after the handler returns. A failure sends none, so the index
// stays first among those the parent holds for this worker and is reported with the exit status.
void serve(WorkerRequestHandler handler, std::size_t index, std::string_view request,
           unsigned worker, const std::function<void(std::string_view frame)>& send) {
    std::uint8_t result = 0;
    try {
        const WorkerReport report = [&](std::string_view text) {
            send(message_frame(index, text));
        };
        result = handler(request, worker, report);
    } catch (const std::bad_alloc&) {
        // Ends the process without unwinding or running exit handlers; this catch must precede the
        // general one to keep its own status.
        std::_Exit(out_of_memory_status);
    } catch (...) {
        std::_Exit(failure_status);
    }
    send(finished_frame(index, result));
}

std::string overdue_text(std::chrono::milliseconds limit) {
    char seconds[32];
    // %g drops trailing zeros: 1500 ms reads "1.5", 2000 ms reads "2".
    std::snprintf(seconds, sizeof seconds, "%g", static_cast<double>(limit.count()) / 1000);
    return std::string("stopped: it took longer than the time limit of ") + seconds +
           " s (--timeout)";
}

std::string exit_status_text(unsigned long status) {
    return "the worker making it exited with status " + std::to_string(status);
}

std::string cannot_start_text(const std::string& reason) {
    return "not exported: cannot start a worker: " + reason;
}

}  // namespace platform::worker_frames
