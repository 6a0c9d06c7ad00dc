/*
 * Forks workers that take indexes from a counter in shared memory and send framed messages to the
 * parent, with one pipe per worker. The parent polls the pipes, passes messages to the callbacks
 * and kills overdue workers; when the pipes have ended it reaps the processes and reports the
 * index a dead one was on. If indexes remain, a new round of workers goes on with the same shared
 * state, which therefore has to exist before the first fork. The work runs in the children, so
 * what it changes in ordinary memory does not reach the parent; the callbacks run in the parent.
 */
#include "cli/worker_processes.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <limits>
#include <new>

#include "platform/child_process.h"
#include "platform/memory_cap.h"

namespace {

// Means "on no index"; real indexes are below the count and so cannot reach it.
constexpr std::size_t idle = std::numeric_limits<std::size_t>::max();
// Set in the stored byte next to the value, and masked off on reading: a result of 1 is stored as
// 0x81 and comes back as 1. Results therefore have to fit in the low seven bits.
constexpr std::uint8_t finished_mark = 0x80;

// Shared by the parent and its workers: the next index to hand out, the index each worker
// is on, and the results.
class SharedState {
public:
    // One block holds the next-index counter, one current-index counter per worker and then one
    // result byte per index. With 8-byte counters, 4 jobs and 10 indexes that is 8 * 5 + 10 = 50
    // bytes.
    SharedState(std::size_t count, unsigned jobs)
        : count_(count), jobs_(jobs), size_(sizeof(std::atomic<std::size_t>) * (1 + jobs) + count) {
        // MAP_SHARED lets the parent and the forked children see each other's writes; with a
        // private mapping each process would change its own copy.
        memory_ = ::mmap(nullptr, size_, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
        if (memory_ == MAP_FAILED) {
            throw std::bad_alloc();
        }
        auto* counters = static_cast<std::atomic<std::size_t>*>(memory_);
        new (&counters[0]) std::atomic<std::size_t>(0);
        for (unsigned worker = 0; worker < jobs; ++worker) {
            new (&counters[1 + worker]) std::atomic<std::size_t>(idle);
        }
        auto* results = reinterpret_cast<std::atomic<std::uint8_t>*>(counters + 1 + jobs);
        for (std::size_t index = 0; index < count; ++index) {
            new (&results[index]) std::atomic<std::uint8_t>(0);
        }
    }
    SharedState(const SharedState&) = delete;
    SharedState& operator=(const SharedState&) = delete;
    ~SharedState() { ::munmap(memory_, size_); }

    std::atomic<std::size_t>& next() { return counters()[0]; }
    std::atomic<std::size_t>& current(unsigned worker) { return counters()[1 + worker]; }
    std::atomic<std::uint8_t>& result(std::size_t index) {
        return reinterpret_cast<std::atomic<std::uint8_t>*>(counters() + 1 + jobs_)[index];
    }
    std::size_t count() const { return count_; }

private:
    std::atomic<std::size_t>* counters() { return static_cast<std::atomic<std::size_t>*>(memory_); }

    std::size_t count_;
    unsigned jobs_;
    std::size_t size_;
    void* memory_;
};

// One message from a worker: the index, then the text's length and the text; a length of
// `finished_length` says the index is done.
struct MessageHeader {
    // Sent as raw bytes in the machine's own order, which works because both ends are forks of one
    // program.
    std::uint64_t index;
    std::uint64_t length;  // as wide as the index, so the header has no padding to send
};
constexpr std::uint64_t finished_length = std::numeric_limits<std::uint64_t>::max();

// Writes the header and text as one message. A pipe may take just part of it, so the loop goes on
// with the rest; each pipe has a single writing worker, so the parts of two messages cannot mix.
void send(int fd, std::size_t index, std::string_view text, bool finished) {
    const MessageHeader header{index, finished ? finished_length : text.size()};
    std::string message(reinterpret_cast<const char*>(&header), sizeof header);
    message.append(text);
    std::string_view rest = message;
    while (!rest.empty()) {
        const ssize_t written = ::write(fd, rest.data(), rest.size());
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            return;
        }
        rest.remove_prefix(static_cast<std::size_t>(written));
    }
}

constexpr int out_of_memory_status = 71;

// Runs in the forked child and leaves through _exit on every path, so the child does not return
// into the parent's code or run its destructors.
[[noreturn]] void work_in_child(
    SharedState& shared, unsigned worker, int fd, const WorkerLimits& limits,
    const std::function<std::uint8_t(std::size_t, unsigned, const WorkerReport&)>& work) {
    if (limits.cap_memory) {
        if (const std::uint64_t cap = worker_address_space_cap(); cap != 0) {
            cap_address_space(cap);
        }
    }
    try {
        // The atomic increment gives an index to one worker alone. Each worker that finds no work
        // left still raises the counter, so it can end above the count; hence the comparisons with
        // "<".
        for (std::size_t index = shared.next()++; index < shared.count() && !interrupted();
             index = shared.next()++) {
            // Recorded before the work starts, so that the parent can tell which index a dying
            // worker was on and how long it has been there.
            shared.current(worker).store(index);
            const WorkerReport report = [&](std::string_view text) { send(fd, index, text, false); };
            // The result has to be in shared memory before the finished message goes out, because
            // the parent reads it from there on receiving that message.
            shared.result(index).store(static_cast<std::uint8_t>(work(index, worker, report) | finished_mark));
            shared.current(worker).store(idle);
            send(fd, index, {}, true);
        }
    } catch (const std::bad_alloc&) {
        // The parent reports the document this worker was on.
        ::_exit(out_of_memory_status);
    } catch (...) {
        ::_exit(70);
    }
    std::cout.flush();
    std::cerr.flush();
    // The parent's objects (temporary directories above all) are the parent's to clean up.
    ::_exit(0);
}

struct Worker {
    pid_t pid;
    int fd;
    // Bytes read but not yet passed on, which may end in the middle of a message.
    std::string pending;
    // The index the parent last saw the worker on, and since when; set when it was stopped
    // for taking too long on it.
    std::size_t watched = idle;
    std::chrono::steady_clock::time_point since{};
    bool timed_out = false;
};

// Stops every worker that has been on one index longer than `limit`.
void stop_overdue(std::vector<Worker>& workers, SharedState& shared, std::chrono::milliseconds limit) {
    const auto now = std::chrono::steady_clock::now();
    for (unsigned slot = 0; slot < workers.size(); ++slot) {
        Worker& worker = workers[slot];
        const std::size_t on = shared.current(slot).load();
        if (worker.fd < 0 || worker.timed_out) {
            continue;
        }
        // The time runs from when the parent first saw the index, so a worker gets slightly more
        // than the limit. Indexes are not handed out twice, so an unchanged value means the same
        // piece of work.
        if (on != worker.watched) {
            worker.watched = on;
            worker.since = now;
        } else if (on != idle && now - worker.since > limit) {
            ::kill(worker.pid, SIGKILL);
            // Keeps later looks from killing it again, and tells death_of that the signal came
            // from the time limit.
            worker.timed_out = true;
        }
    }
}

// Reads what the worker sent and passes on every complete message; false at its end.
bool read_messages(Worker& worker, SharedState& shared, const std::function<void(std::size_t, std::string_view)>& on_message,
                   const std::function<void(std::size_t, std::uint8_t)>& on_finished) {
    char buffer[65536];
    ssize_t got = 0;
    do {
        got = ::read(worker.fd, buffer, sizeof buffer);
    } while (got < 0 && errno == EINTR);
    // Zero bytes mean that the write end is closed, normally because the worker has gone; a read
    // error is treated as the end too.
    if (got <= 0) {
        return false;
    }
    worker.pending.append(buffer, static_cast<std::size_t>(got));
    std::size_t used = 0;
    while (worker.pending.size() - used >= sizeof(MessageHeader)) {
        MessageHeader header{};
        std::memcpy(&header, worker.pending.data() + used, sizeof header);
        // The finished mark stands in the length field but has no text after it, so it must not be
        // taken as a size.
        const std::size_t length = header.length == finished_length ? 0 : static_cast<std::size_t>(header.length);
        // The rest of this message is still to come; its start stays in `pending` for the next
        // read.
        if (worker.pending.size() - used < sizeof header + length) {
            break;
        }
        const auto index = static_cast<std::size_t>(header.index);
        if (header.length == finished_length) {
            on_finished(index, static_cast<std::uint8_t>(shared.result(index).load() & ~finished_mark));
        } else {
            // The view points into `pending`, which is erased from below, so it is valid only
            // during the callback.
            on_message(index, std::string_view(worker.pending).substr(used + sizeof header, length));
        }
        used += sizeof header + length;
    }
    worker.pending.erase(0, used);
    return true;
}

std::string death_of(int status, const Worker& worker, const WorkerLimits& limits) {
    // Checked first, since a worker stopped for its time also ended by a signal and would
    // otherwise be reported as that. A limit of 1500 ms is worded as "1.5 s".
    if (worker.timed_out) {
        char seconds[32];
        std::snprintf(seconds, sizeof seconds, "%g", static_cast<double>(limits.per_index->count()) / 1000);
        return std::string("stopped: it took longer than the time limit of ") + seconds + " s (--timeout)";
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) == out_of_memory_status) {
        return "the worker making it ran out of memory";
    }
    if (WIFSIGNALED(status)) {
        return "the worker making it ended by signal " + std::to_string(WTERMSIG(status)) + " (" +
               strsignal(WTERMSIG(status)) + ")";
    }
    return "the worker making it exited with status " + std::to_string(WEXITSTATUS(status));
}

}  // namespace

std::vector<std::uint8_t> run_in_worker_processes(
    std::size_t count, unsigned jobs,
    const std::function<std::uint8_t(std::size_t index, unsigned worker, const WorkerReport& report)>& work,
    const std::function<void(std::size_t index, std::string_view text)>& on_message,
    const std::function<void(std::size_t index, std::uint8_t result)>& on_finished, const WorkerLimits& limits) {
    // At least one worker and no more than there are indexes: 8 jobs for 3 indexes become 3, and 0
    // jobs become 1.
    jobs = static_cast<unsigned>(std::min<std::size_t>(std::max(jobs, 1u), std::max<std::size_t>(count, 1)));
    SharedState shared(count, jobs);
    // A round ends when its workers have gone; workers that died leave indexes behind,
    // which the next round hands out.
    while (shared.next().load() < count && !interrupted()) {
        std::vector<Worker> workers;
        // Text still buffered at the fork would be copied into the child, which flushes its
        // streams at its end, and so come out twice.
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
                // The child inherits the read ends of the workers started before it. A copy left
                // open here would keep those pipes from breaking when the parent closes its own
                // end.
                for (const Worker& other : workers) {
                    ::close(other.fd);
                }
                work_in_child(shared, worker, pipe_ends[1], limits, work);
            }
            ::close(pipe_ends[1]);
            // The parent has just given up its copy of the write end; while it held one, reading
            // would not come to an end after the worker has gone.
            if (pid < 0) {
                ::close(pipe_ends[0]);
                break;
            }
            workers.push_back({pid, pipe_ends[0], {}});
        }
        // Some workers are enough to go on with, even if fewer than asked for. With none, the
        // exchange claims all remaining indexes and each is reported with the result 0.
        if (workers.empty()) {
            const std::string reason = std::string("not exported: cannot start a worker: ") + std::strerror(errno);
            for (std::size_t index = shared.next().exchange(count); index < count; ++index) {
                on_message(index, reason);
                on_finished(index, 0);
            }
            break;
        }
        std::vector<pollfd> polled;
        std::size_t open = workers.size();
        while (open > 0) {
            polled.clear();
            for (const Worker& worker : workers) {
                // A closed worker's -1 is ignored by poll and gets no events, which keeps
                // positions in `polled` equal to those in `workers`.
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
                if (!read_messages(worker, shared, on_message, on_finished)) {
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
            // An index still recorded here means that the worker ended during the work. Resetting
            // it readies the slot for the next round's worker.
            const std::size_t abandoned = shared.current(slot).exchange(idle);
            if (abandoned != idle && !interrupted()) {
                // The pipe was read to its end before this, so the reason follows what the worker
                // itself managed to send.
                on_message(abandoned, death_of(status, workers[slot], limits));
                shared.result(abandoned).store(finished_mark);
                on_finished(abandoned, 0);
            }
        }
    }
    // Indexes not handed out because of an interruption keep their initial 0.
    std::vector<std::uint8_t> results(count);
    for (std::size_t index = 0; index < count; ++index) {
        results[index] = static_cast<std::uint8_t>(shared.result(index).load() & ~finished_mark);
    }
    return results;
}
