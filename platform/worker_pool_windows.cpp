// Worker processes started again from the program, a few at a time, over pipes read by threads.
#include "platform/worker_pool.h"

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <limits>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "platform/interrupts.h"
#include "platform/memory_cap.h"
#include "platform/running_processes.h"
#include "platform/win32.h"
#include "platform/worker_frames.h"

namespace platform {

namespace {

// A worker is this program started again with this variable set to "WORKER REQUESTS MESSAGES":
// its number and the handles of the pipes it reads requests from and writes frames to.
constexpr wchar_t worker_variable[] = L"ORVANE_WORKER_PROCESS";

constexpr std::size_t idle = std::numeric_limits<std::size_t>::max();
// The index of the message a worker sends once it runs.
constexpr std::size_t ready = idle;

bool write_all(HANDLE pipe, std::string_view bytes) {
    while (!bytes.empty()) {
        DWORD written = 0;
        const auto piece = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1 << 20));
        if (!WriteFile(pipe, bytes.data(), piece, &written, nullptr) || written == 0) {
            return false;
        }
        bytes.remove_prefix(written);
    }
    return true;
}

bool read_exactly(HANDLE pipe, char* into, std::size_t size) {
    while (size > 0) {
        DWORD got = 0;
        const auto piece = static_cast<DWORD>(std::min<std::size_t>(size, 1 << 20));
        if (!ReadFile(pipe, into, piece, &got, nullptr) || got == 0) {
            return false;
        }
        into += got;
        size -= got;
    }
    return true;
}

// In a worker: the parent ends it through its job, and decides alone about console events.
BOOL WINAPI ignore_console_event(DWORD) {
    return TRUE;
}

[[noreturn]] void serve_requests(unsigned worker, HANDLE requests, HANDLE messages) {
    SetConsoleCtrlHandler(ignore_console_event, TRUE);
    // The browsers it starts get neither pipe.
    SetHandleInformation(requests, HANDLE_FLAG_INHERIT, 0);
    SetHandleInformation(messages, HANDLE_FLAG_INHERIT, 0);
    const auto send = [messages](std::string_view frame) {
        write_all(messages, frame);
    };
    // Once running, it asks for its first request, so its time limit counts no start-up.
    send(worker_frames::message_frame(ready, {}));
    worker_frames::Header header{};
    std::string request;
    while (read_exactly(requests, reinterpret_cast<char*>(&header), sizeof header)) {
        request.resize(static_cast<std::size_t>(header.length));
        if (!read_exactly(requests, request.data(), request.size())) {
            break;
        }
        worker_frames::serve(static_cast<std::size_t>(header.index), request, worker, send);
    }
    std::fflush(nullptr);
    // A browser kept for the worker's requests ends with it.
    finish_piped_children();
    // The parent's objects are the parent's to clean up.
    std::_Exit(0);
}

// What the readers of the workers' pipes hand to the parent's loop: bytes from one worker,
// or its end.
struct Event {
    unsigned slot;
    std::string bytes;
    bool end = false;
};

class EventQueue {
public:
    // Waits while much is queued: a worker streaming a page faster than the parent writes it
    // is held back by its pipe, as a POSIX worker is.
    void push(Event event) {
        {
            std::unique_lock lock(mutex_);
            room_.wait(lock, [this] { return queued_ < most_queued; });
            queued_ += event.bytes.size();
            events_.push_back(std::move(event));
        }
        ready_.notify_one();
    }
    // Every event so far, after waiting at most `wait` for the first.
    std::deque<Event> take(std::chrono::milliseconds wait) {
        std::deque<Event> taken;
        {
            std::unique_lock lock(mutex_);
            ready_.wait_for(lock, wait, [this] { return !events_.empty(); });
            taken.swap(events_);
            queued_ = 0;
        }
        room_.notify_all();
        return taken;
    }

private:
    static constexpr std::size_t most_queued = 4 << 20;
    std::mutex mutex_;
    std::condition_variable ready_;
    std::condition_variable room_;
    std::deque<Event> events_;
    std::size_t queued_ = 0;
};

struct Worker {
    std::unique_ptr<Job> job;
    win32::OwnedHandle process;
    win32::OwnedHandle requests;
    std::thread reader;
    std::string pending;
    std::size_t on = idle;
    std::chrono::steady_clock::time_point since{};
    bool timed_out = false;
    bool ready = false;  // it asked for a request once

    bool running() const { return reader.joinable(); }
};

// The environment of a worker: this program's, with the variable that makes it one.
std::wstring worker_environment(unsigned worker, HANDLE requests, HANDLE messages) {
    return environment_with(
        {{worker_variable, std::to_wstring(worker) + L" " +
                               std::to_wstring(reinterpret_cast<std::uintptr_t>(requests)) + L" " +
                               std::to_wstring(reinterpret_cast<std::uintptr_t>(messages))}});
}

std::string this_program() {
    std::wstring path(MAX_PATH, L'\0');
    while (true) {
        const DWORD length =
            GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (length < path.size()) {
            path.resize(length);
            return win32::utf8(path);
        }
        path.resize(path.size() * 2);
    }
}

// Starts the worker numbered `slot` in a job that caps its memory at `memory_cap` (0: no
// cap), its frames going to `events`; the error text when it cannot.
std::string start_worker(Worker& worker, unsigned slot, std::uint64_t memory_cap,
                         EventQueue& events) {
    const auto failure = [] {
        return win32::error_text(GetLastError());
    };
    HANDLE request_read = nullptr;
    HANDLE request_write = nullptr;
    if (!CreatePipe(&request_read, &request_write, nullptr, 0)) {
        return failure();
    }
    win32::OwnedHandle requests_end(request_read);
    worker.requests.reset(request_write);
    HANDLE message_read = nullptr;
    HANDLE message_write = nullptr;
    if (!CreatePipe(&message_read, &message_write, nullptr, 1 << 16)) {
        return failure();
    }
    win32::OwnedHandle messages(message_read);
    win32::OwnedHandle messages_end(message_write);
    // Inheritable just for this start: the program starts its processes from one thread.
    SetHandleInformation(requests_end.get(), HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
    SetHandleInformation(messages_end.get(), HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
    const win32::OwnedHandle input = inheritable_null_device(GENERIC_READ);
    const win32::OwnedHandle output = inheritable_null_device(GENERIC_WRITE);
    // Its diagnostics go where the program's go.
    win32::OwnedHandle errors;
    HANDLE own_errors = GetStdHandle(STD_ERROR_HANDLE);
    HANDLE duplicate = nullptr;
    if (own_errors != nullptr && own_errors != INVALID_HANDLE_VALUE &&
        DuplicateHandle(GetCurrentProcess(), own_errors, GetCurrentProcess(), &duplicate, 0, TRUE,
                        DUPLICATE_SAME_ACCESS)) {
        errors.reset(duplicate);
    } else {
        errors = inheritable_null_device(GENERIC_WRITE);
    }
    worker.job = std::make_unique<Job>(memory_cap);
    if (!*worker.job) {
        return failure();
    }
    const std::string program = this_program();
    std::wstring command_line;
    append_argument(command_line, win32::wide(program));
    const std::wstring environment =
        worker_environment(slot, requests_end.get(), messages_end.get());
    PROCESS_INFORMATION started{};
    if (!start_in_job(native_notation(program), command_line, &environment,
                      {input.get(), output.get(), errors.get()}, *worker.job, started)) {
        return failure();
    }
    worker.process.reset(started.hProcess);
    worker.pending.clear();
    worker.on = idle;
    worker.timed_out = false;
    worker.reader = std::thread([slot, &events, pipe = std::move(messages)] {
        char buffer[65536];
        DWORD got = 0;
        while (ReadFile(pipe.get(), buffer, sizeof buffer, &got, nullptr) && got > 0) {
            events.push({slot, std::string(buffer, got)});
        }
        events.push({slot, {}, true});
    });
    return {};
}

std::string death_of(DWORD code, const Worker& worker, const WorkerLimits& limits) {
    if (worker.timed_out) {
        return worker_frames::overdue_text(*limits.per_index);
    }
    if (code == worker_frames::out_of_memory_status) {
        return std::string(worker_frames::out_of_memory_text);
    }
    if (code >= 0xC0000000) {
        char exception[16];
        std::snprintf(exception, sizeof exception, "0x%08lX", static_cast<unsigned long>(code));
        return std::string("the worker making it ended by exception ") + exception;
    }
    return worker_frames::exit_status_text(code);
}

}  // namespace

void serve_worker_requests_if_started_as_one(WorkerRequestHandler handler) {
    worker_frames::set_handler(handler);
    wchar_t value[96];
    const DWORD length = GetEnvironmentVariableW(worker_variable, value, 96);
    if (length == 0 || length >= 96) {
        return;
    }
    unsigned worker = 0;
    unsigned long long requests = 0;
    unsigned long long messages = 0;
    if (std::swscanf(value, L"%u %llu %llu", &worker, &requests, &messages) != 3) {
        return;
    }
    // What the worker starts is no worker.
    SetEnvironmentVariableW(worker_variable, nullptr);
    serve_requests(worker, reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(requests)),
                   reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(messages)));
}

std::vector<std::uint8_t> run_in_worker_processes(
    const std::vector<std::string>& requests, unsigned jobs,
    const std::function<void(std::size_t index, std::string_view text)>& on_message,
    const std::function<void(std::size_t index, std::uint8_t result)>& on_finished,
    const WorkerLimits& limits) {
    const std::size_t count = requests.size();
    std::vector<std::uint8_t> results(count, 0);
    jobs = static_cast<unsigned>(std::min<std::size_t>(std::max(jobs, 1u), count));
    std::vector<Worker> workers(jobs);
    const std::uint64_t memory_cap = limits.cap_memory ? worker_address_space_cap(jobs) : 0;
    EventQueue events;
    std::size_t next = 0;
    // Gives the worker its next request, or tells it there is none left.
    const auto hand_out = [&](Worker& worker) {
        if (next >= count || interrupted()) {
            worker.requests.reset();
            return;
        }
        worker.on = next++;
        worker.since = std::chrono::steady_clock::now();
        write_all(worker.requests.get(),
                  worker_frames::message_frame(worker.on, requests[worker.on]));
    };
    // Starts the worker in `slot`, which asks for a request once it runs.
    // Without a running worker, the requests left fail for `failure`.
    const auto give_up = [&](const std::string& failure) {
        if (std::ranges::none_of(workers, &Worker::running)) {
            const std::string reason = worker_frames::cannot_start_text(failure);
            for (; next < count; ++next) {
                on_message(next, reason);
                on_finished(next, 0);
            }
        }
    };
    const auto start = [&](unsigned slot) {
        if (const std::string failure = start_worker(workers[slot], slot, memory_cap, events);
            !failure.empty()) {
            workers[slot] = Worker{};
            give_up(failure);
        }
    };
    for (unsigned slot = 0; slot < jobs && next < count; ++slot) {
        start(slot);
    }
    while (std::ranges::any_of(workers, &Worker::running)) {
        for (Event& event : events.take(std::chrono::milliseconds(100))) {
            Worker& worker = workers[event.slot];
            if (!event.end) {
                worker.pending += event.bytes;
                worker_frames::take_frames(
                    worker.pending,
                    [&](std::size_t index, std::string_view text) {
                        if (index == ready) {
                            worker.ready = true;
                            hand_out(worker);
                        } else {
                            on_message(index, text);
                        }
                    },
                    [&](std::size_t index, std::uint8_t result) {
                        results[index] = result;
                        worker.on = idle;
                        on_finished(index, result);
                        hand_out(worker);
                    });
                continue;
            }
            worker.reader.join();
            WaitForSingleObject(worker.process.get(), INFINITE);
            DWORD code = 0;
            GetExitCodeProcess(worker.process.get(), &code);
            if (worker.on != idle && !interrupted()) {
                on_message(worker.on, death_of(code, worker, limits));
                on_finished(worker.on, 0);
            }
            const bool served = worker.ready;
            workers[event.slot] = Worker{};
            if (next >= count || interrupted()) {
                continue;
            }
            // The requests left over go to a new worker in its place, unless workers cannot
            // even start.
            if (served) {
                start(event.slot);
            } else {
                give_up("it ended at its start with status " + std::to_string(code));
            }
        }
        if (limits.per_index) {
            const auto now = std::chrono::steady_clock::now();
            for (Worker& worker : workers) {
                if (worker.running() && worker.on != idle && !worker.timed_out &&
                    now - worker.since > *limits.per_index) {
                    worker.job->terminate();
                    worker.timed_out = true;
                }
            }
        }
    }
    return results;
}

}  // namespace platform
