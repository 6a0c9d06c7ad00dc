#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/worker_pool.h"

// What a worker process and its parent say to each other: the frames on their channels, how a
// worker serves one request, and the texts that tell of a worker's end. The window's adapter
// speaks the frames too.
namespace platform::worker_frames {

// A frame: the index and the text's length, then the text. A length of `finished_length`
// says the index is done; one byte, its result, follows. Requests travel the same way.
struct Header {
    std::uint64_t index;
    std::uint64_t length;  // as wide as the index, so the header has no padding to send
};
inline constexpr std::uint64_t finished_length = ~std::uint64_t{0};

// The index of no request: an empty message with it is the worker's word that it runs and
// waits for requests, and the parent's that it sends no more. The parent's `withdraw_text`
// with it asks for the requests the worker has not begun; the worker answers with their
// indexes, as Header-wide numbers side by side, in the text of such a message.
inline constexpr std::size_t control_index = ~std::size_t{0};
inline constexpr std::string_view withdraw_text = "withdraw";

std::string message_frame(std::size_t index, std::string_view text);
std::string finished_frame(std::size_t index, std::uint8_t result);
std::string control_frame();
std::string withdrawn_frame(const std::vector<std::size_t>& indexes);
std::vector<std::size_t> withdrawn_indexes(std::string_view text);

// Passes on every complete frame at the front of `pending` and drops it from there.
void take_frames(std::string& pending,
                 const std::function<void(std::size_t, std::string_view)>& on_message,
                 const std::function<void(std::size_t, std::uint8_t)>& on_finished);

// The texts of the request messages among the complete frames at the front of `pending`, one
// after the other, as a worker that serves one request at a time sends its reply lines; the
// frames go from `pending`, and control frames and ends say nothing here.
std::string take_message_texts(std::string& pending);

// The exit status of a worker that ran out of memory, and of one that failed otherwise.
inline constexpr int out_of_memory_status = 71;
inline constexpr int failure_status = 70;

// Serves `request` through `handler`, its messages and then its end going to `send` as
// frames. A worker that runs out of memory or fails otherwise ends with the status above,
// and the parent reports the index it was on.
void serve(WorkerRequestHandler handler, std::size_t index, std::string_view request,
           unsigned worker, const std::function<void(std::string_view frame)>& send);

// What the parent says about the index of a worker that ended on it.
std::string overdue_text(std::chrono::milliseconds limit);
inline constexpr std::string_view out_of_memory_text = "the worker making it ran out of memory";
std::string exit_status_text(unsigned long status);
std::string cannot_start_text(const std::string& reason);

}  // namespace platform::worker_frames
