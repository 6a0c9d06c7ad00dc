// Worker processes forked from the program, a few at a time, over shared counters and pipes.
#include "platform/worker_pool.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#ifdef __linux__
#include <sys/prctl.h>
#endif
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <iostream>
#include <limits>
#include <new>

#include "platform/interrupts.h"
#include "platform/memory_cap.h"
#include "platform/running_processes.h"
#include "platform/worker_frames.h"

namespace platform {

namespace {

// In a worker: the groups of the children it started, which never outlive it.
void kill_tracked_groups() {
    for (auto& entry : tracked) {
        if (const pid_t id = entry.load(); id < 0) {
            ::kill(id, SIGKILL);
        }
    }
}

// In a worker: its browsers' groups go, then the worker, at once, whatever it was doing.
void on_interrupt_in_worker(int) {
    kill_tracked_groups();
    ::_exit(128 + SIGTERM);
}

void untrack_worker(pid_t pid) {
    for (auto& candidate : tracked) {
        pid_t expected = pid;
        if (candidate.compare_exchange_strong(expected, 0)) {
            return;
        }
    }
}

namespace {

void become_worker_process(pid_t parent) {
    for (auto& entry : tracked) {
        entry.store(0);
    }
    // Terminal signals reach the parent alone, which passes them on once.
    ::setpgid(0, 0);
    struct sigaction action {};
    action.sa_handler = on_interrupt_in_worker;
    sigemptyset(&action.sa_mask);
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        ::sigaction(signal, &action, nullptr);
    }
#ifdef __linux__
    // A parent that is killed outright takes its workers along.
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
#endif
    if (::getppid() != parent) {
        on_interrupt_in_worker(SIGTERM);
    }
}

}  // namespace

pid_t fork_worker_process() {
    // Held until the child has its own handlers and the parent tracks it, so an interrupt
    // reaches each process as it should.
    sigset_t interrupts;
    sigemptyset(&interrupts);
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        sigaddset(&interrupts, signal);
    }
    sigset_t previous;
    ::sigprocmask(SIG_BLOCK, &interrupts, &previous);
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid == 0) {
        become_worker_process(parent);
    } else if (pid > 0) {
        take_slot(pid);
    }
    ::sigprocmask(SIG_SETMASK, &previous, nullptr);
    return pid;
}

}  // namespace

namespace {

constexpr std::size_t idle = std::numeric_limits<std::size_t>::max();

// Shared by the parent and its workers: the next index to hand out and the index each worker
// is on.
class SharedState {
public:
    SharedState(std::size_t count, unsigned jobs)
        : count_(count), size_(sizeof(std::atomic<std::size_t>) * (1 + jobs)) {
        memory_ = ::mmap(nullptr, size_, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
        if (memory_ == MAP_FAILED) {
            throw std::bad_alloc();
        }
        new (&counters()[0]) std::atomic<std::size_t>(0);
        for (unsigned worker = 0; worker < jobs; ++worker) {
            new (&counters()[1 + worker]) std::atomic<std::size_t>(idle);
        }
    }
    SharedState(const SharedState&) = delete;
    SharedState& operator=(const SharedState&) = delete;
    ~SharedState() { ::munmap(memory_, size_); }

    std::atomic<std::size_t>& next() { return counters()[0]; }
    std::atomic<std::size_t>& current(unsigned worker) { return counters()[1 + worker]; }
    std::size_t count() const { return count_; }

private:
    std::atomic<std::size_t>* counters() { return static_cast<std::atomic<std::size_t>*>(memory_); }

    std::size_t count_;
    std::size_t size_;
    void* memory_;
};

void send(int fd, std::string_view frame) {
    while (!frame.empty()) {
        const ssize_t written = ::write(fd, frame.data(), frame.size());
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            return;
        }
        frame.remove_prefix(static_cast<std::size_t>(written));
    }
}

// The forked worker serves requests straight from the parent's copy of them.
// `memory_cap` is its address space's cap, 0 for none.
[[noreturn]] void work_in_child(SharedState& shared, unsigned worker, int fd,
                                std::uint64_t memory_cap,
                                const std::vector<std::string>& requests) {
    if (memory_cap != 0) {
        cap_address_space(memory_cap);
    }
    for (std::size_t index = shared.next()++; index < shared.count() && !interrupted();
         index = shared.next()++) {
        shared.current(worker).store(index);
        worker_frames::serve(index, requests[index], worker,
                             [fd](std::string_view frame) { send(fd, frame); });
        shared.current(worker).store(idle);
    }
    std::cout.flush();
    std::cerr.flush();
    // A browser kept for the worker's requests ends with it.
    finish_piped_children();
    kill_tracked_groups();
    // The parent's objects (temporary directories above all) are the parent's to clean up.
    ::_exit(0);
}

struct Worker {
    pid_t pid;
    int fd;
    std::string pending;
    // The index the parent last saw the worker on, and since when; set when it was stopped
    // for taking too long on it.
    std::size_t watched = idle;
    std::chrono::steady_clock::time_point since{};
    bool timed_out = false;
};

// Stops every worker that has been on one index longer than `limit`.
void stop_overdue(std::vector<Worker>& workers, SharedState& shared,
                  std::chrono::milliseconds limit) {
    const auto now = std::chrono::steady_clock::now();
    for (unsigned slot = 0; slot < workers.size(); ++slot) {
        Worker& worker = workers[slot];
        const std::size_t on = shared.current(slot).load();
        if (worker.fd < 0 || worker.timed_out) {
            continue;
        }
        if (on != worker.watched) {
            worker.watched = on;
            worker.since = now;
        } else if (on != idle && now - worker.since > limit) {
            ::kill(worker.pid, SIGKILL);
            worker.timed_out = true;
        }
    }
}

// Reads what the worker sent and passes on every complete message; false at its end.
bool read_messages(Worker& worker,
                   const std::function<void(std::size_t, std::string_view)>& on_message,
                   const std::function<void(std::size_t, std::uint8_t)>& on_finished) {
    char buffer[65536];
    ssize_t got = 0;
    do {
        got = ::read(worker.fd, buffer, sizeof buffer);
    } while (got < 0 && errno == EINTR);
    if (got <= 0) {
        return false;
    }
    worker.pending.append(buffer, static_cast<std::size_t>(got));
    worker_frames::take_frames(worker.pending, on_message, on_finished);
    return true;
}

std::string death_of(int status, const Worker& worker, const WorkerLimits& limits) {
    if (worker.timed_out) {
        return worker_frames::overdue_text(*limits.per_index);
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) == worker_frames::out_of_memory_status) {
        return std::string(worker_frames::out_of_memory_text);
    }
    if (WIFSIGNALED(status)) {
        return "the worker making it ended by signal " + std::to_string(WTERMSIG(status)) + " (" +
               strsignal(WTERMSIG(status)) + ")";
    }
    return worker_frames::exit_status_text(static_cast<unsigned long>(WEXITSTATUS(status)));
}

}  // namespace

void serve_worker_requests_if_started_as_one(WorkerRequestHandler handler) {
    // Workers are forked: they find the handler in place.
    worker_frames::set_handler(handler);
}

std::vector<std::uint8_t> run_in_worker_processes(
    const std::vector<std::string>& requests, unsigned jobs,
    const std::function<void(std::size_t index, std::string_view text)>& on_message,
    const std::function<void(std::size_t index, std::uint8_t result)>& on_finished,
    const WorkerLimits& limits) {
    const std::size_t count = requests.size();
    std::vector<std::uint8_t> results(count, 0);
    // A worker that dies just after the end of an index still names it as its own.
    std::vector<bool> ended(count, false);
    const auto finished = [&](std::size_t index, std::uint8_t result) {
        results[index] = result;
        ended[index] = true;
        on_finished(index, result);
    };
    jobs = static_cast<unsigned>(
        std::min<std::size_t>(std::max(jobs, 1u), std::max<std::size_t>(count, 1)));
    SharedState shared(count, jobs);
    const std::uint64_t memory_cap = limits.cap_memory ? worker_address_space_cap(jobs) : 0;
    // A round ends when its workers have gone; workers that died leave indexes behind,
    // which the next round hands out.
    while (shared.next().load() < count && !interrupted()) {
        std::vector<Worker> workers;
        std::cout.flush();
        std::cerr.flush();
        for (unsigned worker = 0; worker < jobs; ++worker) {
            int pipe_ends[2];
            if (::pipe2(pipe_ends, O_CLOEXEC) != 0) {
                break;
            }
            const pid_t pid = fork_worker_process();
            if (pid == 0) {
                ::close(pipe_ends[0]);
                for (const Worker& other : workers) {
                    ::close(other.fd);
                }
                work_in_child(shared, worker, pipe_ends[1], memory_cap, requests);
            }
            ::close(pipe_ends[1]);
            if (pid < 0) {
                ::close(pipe_ends[0]);
                break;
            }
            workers.push_back({pid, pipe_ends[0], {}});
        }
        if (workers.empty()) {
            const std::string reason = worker_frames::cannot_start_text(std::strerror(errno));
            for (std::size_t index = shared.next().exchange(count); index < count; ++index) {
                on_message(index, reason);
                finished(index, 0);
            }
            break;
        }
        std::vector<pollfd> polled;
        std::size_t open = workers.size();
        while (open > 0) {
            polled.clear();
            for (const Worker& worker : workers) {
                polled.push_back({worker.fd, POLLIN, 0});
            }
            // With a time limit, a look at the workers ten times a second.
            const int ready = ::poll(polled.data(), polled.size(), limits.per_index ? 100 : -1);
            if (limits.per_index) {
                stop_overdue(workers, shared, *limits.per_index);
            }
            if (ready < 0) {
                if (errno == EINTR) {
                    continue;
                }
                // Without a way to listen, let the workers end on their next message.
                for (Worker& worker : workers) {
                    if (worker.fd >= 0) {
                        ::close(worker.fd);
                        worker.fd = -1;
                    }
                }
                break;
            }
            for (std::size_t i = 0; i < workers.size(); ++i) {
                Worker& worker = workers[i];
                if (worker.fd < 0 || polled[i].revents == 0) {
                    continue;
                }
                if (!read_messages(worker, on_message, finished)) {
                    ::close(worker.fd);
                    worker.fd = -1;
                    --open;
                }
            }
        }
        for (unsigned slot = 0; slot < workers.size(); ++slot) {
            int status = 0;
            while (::waitpid(workers[slot].pid, &status, 0) < 0 && errno == EINTR) {
            }
            untrack_worker(workers[slot].pid);
            const std::size_t abandoned = shared.current(slot).exchange(idle);
            if (abandoned != idle && !ended[abandoned] && !interrupted()) {
                on_message(abandoned, death_of(status, workers[slot], limits));
                finished(abandoned, 0);
            }
        }
    }
    return results;
}

}  // namespace platform
