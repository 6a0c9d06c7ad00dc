// Worker processes started again from the program, a few at a time: the one scheduler, over
// the primitives each system implements in worker_process_*.cpp.
#include "platform/worker_pool.h"

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

#include "platform/interrupts.h"
#include "platform/memory_cap.h"
#include "platform/worker_frames.h"
#include "platform/worker_process.h"

namespace platform {

using worker_process::WorkerEnd;
using worker_process::WorkerProcess;

std::string worker_mode_value(unsigned worker, std::uint64_t memory_cap) {
    return std::to_string(worker) + ' ' + std::to_string(memory_cap);
}

namespace {

// In a worker: sends a frame to the parent, from either of the worker's threads; a parent
// that is gone ends the worker.
void send_to_parent(std::string_view frame) {
    static std::mutex sending;
    const std::lock_guard lock(sending);
    if (!worker_process::write_to_parent(frame)) {
        worker_process::end_worker_at_once();
    }
}

// A worker's own side: the requests read by a thread of their own, so that the worker learns
// at once when its parent is gone, whatever it is doing, the parent never waits for it to take
// a request in, and the requests it has not begun can be given back at once.
class RequestQueue {
public:
    struct Request {
        std::size_t index;
        std::string text;
    };

    RequestQueue() {
        std::thread([this] { read_requests(); }).detach();
    }

    // The next request; nullopt once the parent sends no more.
    std::optional<Request> next() {
        std::unique_lock lock(mutex_);
        ready_.wait(lock, [this] { return !requests_.empty() || ended_; });
        if (requests_.empty()) {
            return std::nullopt;
        }
        Request request = std::move(requests_.front());
        requests_.pop_front();
        return request;
    }

private:
    void read_requests() {
        std::string pending;
        char buffer[65536];
        while (const std::size_t got = worker_process::read_from_parent(buffer, sizeof buffer)) {
            pending.append(buffer, got);
            worker_frames::take_frames(
                pending,
                [this](std::size_t index, std::string_view text) {
                    std::unique_lock lock(mutex_);
                    if (index == worker_frames::control_index &&
                        text == worker_frames::withdraw_text) {
                        std::vector<std::size_t> withdrawn;
                        for (const Request& request : requests_) {
                            withdrawn.push_back(request.index);
                        }
                        requests_.clear();
                        lock.unlock();
                        send_to_parent(worker_frames::withdrawn_frame(withdrawn));
                        return;
                    }
                    const bool waited_for = requests_.empty();
                    if (index == worker_frames::control_index) {
                        ended_ = true;
                    } else {
                        requests_.push_back({index, std::string(text)});
                    }
                    if (waited_for) {
                        ready_.notify_one();
                    }
                },
                [](std::size_t, std::uint8_t) {});
        }
        // The parent let go of the channel: it is gone, or it gave up on this worker.
        worker_process::end_worker_at_once();
    }

    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<Request> requests_;
    bool ended_ = false;
};

[[noreturn]] void serve_requests(WorkerRequestHandler handler, unsigned worker) {
    RequestQueue requests;
    // Once running, it asks for requests, so their time limit counts no start-up.
    send_to_parent(worker_frames::control_frame());
    while (const auto request = requests.next()) {
        worker_frames::serve(handler, request->index, request->text, worker, send_to_parent);
    }
    std::fflush(nullptr);
    worker_process::end_worker();
}

// What the readers of the workers' channels hand to the parent's loop: bytes from one worker,
// or its end.
struct Event {
    unsigned slot;
    std::string bytes;
    bool end = false;
};

class EventQueue {
public:
    // Waits while much is queued: a worker streaming a page faster than the parent writes it
    // is held back.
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

// How many indexes a worker holds at once: the one it is on and, after quick ones, those sent
// ahead, so that it does not wait for the parent between quick requests. Each quick one
// doubles it; a slow one brings it back to one. Those it holds behind one that has ceased to
// be quick are withdrawn once another worker waits for work, so that none waits behind a
// long one.
constexpr std::size_t least_held = 1;
constexpr std::size_t most_held = 64;
constexpr auto quick = std::chrono::milliseconds(1);

struct Worker {
    std::unique_ptr<WorkerProcess> process;
    std::thread reader;
    std::string pending;
    // The indexes sent to it, in order: the first is the one it is on, since `since`.
    std::deque<std::size_t> held;
    std::size_t most = least_held;
    std::chrono::steady_clock::time_point since{};
    std::string outgoing;  // frames to send once the events at hand are dealt with
    bool ready = false;    // it asked for requests
    bool withdrawing = false;
    bool told_end = false;
    bool timed_out = false;

    bool running() const { return process != nullptr; }
};

std::string death_of(const WorkerEnd& end, const Worker& worker, const WorkerLimits& limits) {
    if (worker.timed_out) {
        return worker_frames::overdue_text(*limits.per_index);
    }
    if (end.status == worker_frames::out_of_memory_status) {
        return std::string(worker_frames::out_of_memory_text);
    }
    if (end.status) {
        return worker_frames::exit_status_text(*end.status);
    }
    return end.abnormal;
}

}  // namespace

void serve_worker_requests_if_started_as_one(WorkerRequestHandler handler) {
    const char* value = std::getenv(worker_mode_variable);
    if (value == nullptr) {
        return;
    }
    unsigned worker = 0;
    unsigned long long memory_cap = 0;
    if (std::sscanf(value, "%u %llu", &worker, &memory_cap) < 1) {
        return;
    }
    worker_process::become_worker();
    if (memory_cap != 0) {
        cap_address_space(memory_cap);
    }
    serve_requests(handler, worker);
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
    // Indexes sent to a worker that died or gave them back before it came to them, handed out
    // first.
    std::deque<std::size_t> returned;
    const auto left = [&] {
        return returned.size() + (count - next);
    };
    const auto take_index = [&] {
        if (!returned.empty()) {
            const std::size_t index = returned.front();
            returned.pop_front();
            return index;
        }
        return next++;
    };
    const auto holds_ahead = [](const Worker& worker) {
        return worker.held.size() > 1;
    };
    const auto waits_for_work = [](const Worker& worker) {
        return worker.running() && worker.ready && !worker.told_end && worker.held.empty();
    };
    // Tops up what the worker holds once it is down to half, or tells it there is nothing
    // more. Indexes go ahead only while more are left than there are workers, so that near
    // the end none waits behind another's.
    const auto hand_out = [&](Worker& worker) {
        if (!worker.ready || worker.told_end || worker.withdrawing) {
            return;
        }
        if (interrupted() ||
            (left() == 0 && worker.held.empty() && std::ranges::none_of(workers, holds_ahead))) {
            worker.told_end = true;
            worker.outgoing += worker_frames::control_frame();
            return;
        }
        if (!worker.held.empty() && worker.held.size() > worker.most / 2) {
            return;
        }
        while (left() > 0 && (worker.held.empty() ||
                              (worker.held.size() < worker.most && left() > workers.size()))) {
            const std::size_t index = take_index();
            worker.held.push_back(index);
            worker.outgoing += worker_frames::message_frame(index, requests[index]);
        }
    };
    // Without a running worker, the requests left fail for `failure`.
    const auto give_up = [&](const std::string& failure) {
        if (std::ranges::none_of(workers, &Worker::running)) {
            const std::string reason = worker_frames::cannot_start_text(failure);
            while (left() > 0) {
                const std::size_t index = take_index();
                on_message(index, reason);
                on_finished(index, 0);
            }
        }
    };
    // Starts the worker in `slot`, which asks for requests once it runs.
    const auto start = [&](unsigned slot) {
        auto started = WorkerProcess::start(slot, memory_cap);
        if (!started) {
            give_up(started.failure());
            return;
        }
        Worker& worker = workers[slot];
        worker.process = std::move(*started);
        worker.reader = std::thread([slot, &events, process = worker.process.get()] {
            char buffer[65536];
            while (const std::size_t got = process->receive(buffer, sizeof buffer)) {
                events.push({slot, std::string(buffer, got)});
            }
            events.push({slot, {}, true});
        });
    };
    for (unsigned slot = 0; slot < jobs; ++slot) {
        start(slot);
    }
    while (std::ranges::any_of(workers, &Worker::running)) {
        // Indexes sent ahead are watched closely, to be withdrawn from a worker gone slow.
        const auto wait =
            std::ranges::any_of(workers, holds_ahead) ? quick : std::chrono::milliseconds(100);
        for (Event& event : events.take(wait)) {
            Worker& worker = workers[event.slot];
            if (!event.end) {
                worker.pending += event.bytes;
                worker_frames::take_frames(
                    worker.pending,
                    [&](std::size_t index, std::string_view text) {
                        if (index != worker_frames::control_index) {
                            on_message(index, text);
                        } else if (worker.withdrawing) {
                            const std::vector<std::size_t> withdrawn =
                                worker_frames::withdrawn_indexes(text);
                            worker.held.erase(
                                worker.held.end() - static_cast<std::ptrdiff_t>(withdrawn.size()),
                                worker.held.end());
                            returned.insert(returned.begin(), withdrawn.begin(), withdrawn.end());
                            worker.withdrawing = false;
                        } else {
                            worker.ready = true;
                            worker.since = std::chrono::steady_clock::now();
                            hand_out(worker);
                        }
                    },
                    [&](std::size_t index, std::uint8_t result) {
                        const auto now = std::chrono::steady_clock::now();
                        worker.most = now - worker.since < quick
                                          ? std::min(worker.most * 2, most_held)
                                          : least_held;
                        worker.since = now;
                        worker.held.pop_front();
                        results[index] = result;
                        on_finished(index, result);
                        hand_out(worker);
                    });
                continue;
            }
            worker.reader.join();
            const WorkerEnd end = worker.process->wait();
            if (!worker.held.empty() && !interrupted()) {
                const std::size_t index = worker.held.front();
                worker.held.pop_front();
                on_message(index, death_of(end, worker, limits));
                on_finished(index, 0);
            }
            returned.insert(returned.begin(), worker.held.begin(), worker.held.end());
            const bool served = worker.ready;
            workers[event.slot] = Worker{};
            if (left() == 0 || interrupted()) {
                continue;
            }
            // The requests left over go to a new worker in its place, unless workers cannot
            // even start.
            if (served) {
                start(event.slot);
            } else {
                give_up(end.status
                            ? "it ended at its start with status " + std::to_string(*end.status)
                            : "it ended at its start: " + end.abnormal);
            }
        }
        const auto now = std::chrono::steady_clock::now();
        const bool one_waits = std::ranges::any_of(workers, waits_for_work);
        for (Worker& worker : workers) {
            if (!worker.running()) {
                continue;
            }
            hand_out(worker);
            if (one_waits && holds_ahead(worker) && !worker.withdrawing &&
                now - worker.since > quick) {
                worker.withdrawing = true;
                worker.most = least_held;
                worker.outgoing += worker_frames::message_frame(worker_frames::control_index,
                                                                worker_frames::withdraw_text);
            }
            if (!worker.outgoing.empty()) {
                worker.process->send(worker.outgoing);
                worker.outgoing.clear();
            }
            if (limits.per_index && worker.running() && !worker.held.empty() && !worker.timed_out &&
                now - worker.since > *limits.per_index) {
                worker.process->kill();
                worker.timed_out = true;
            }
        }
    }
    return results;
}

}  // namespace platform
