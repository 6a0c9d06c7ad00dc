#include "platform/child_processes.h"
#include "platform/interrupts.h"
#include "platform/worker_pool.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#ifdef __linux__
#include <sys/prctl.h>
#endif
#include <spawn.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <limits>
#include <new>
#include <thread>

#include "platform/memory_cap.h"
#include "platform/worker_frames.h"

extern char** environ;

namespace platform {

namespace {

std::atomic<bool> interrupt_received{false};
// What an interrupt must reach, as plain atomics the signal handler may read: a negative
// value is a child's process group, killed at once; a positive one a worker process, asked
// to stop; 0 marks a free slot.
std::array<std::atomic<pid_t>, 512> tracked{};

void on_interrupt(int) {
    interrupt_received.store(true);
    for (auto& entry : tracked) {
        if (const pid_t id = entry.load(); id != 0) {
            ::kill(id, id < 0 ? SIGKILL : SIGTERM);
        }
    }
}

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

// A full table only costs the passing on of interrupts.
std::atomic<pid_t>* take_slot(pid_t id) {
    for (auto& candidate : tracked) {
        pid_t free = 0;
        if (candidate.compare_exchange_strong(free, id)) {
            return &candidate;
        }
    }
    return nullptr;
}

// Holds a slot while a child runs.
class Tracking {
public:
    explicit Tracking(pid_t id) : slot_(take_slot(id)) {}
    Tracking(const Tracking&) = delete;
    Tracking& operator=(const Tracking&) = delete;
    ~Tracking() {
        if (slot_ != nullptr) {
            slot_->store(0);
        }
    }

private:
    std::atomic<pid_t>* slot_;
};

// Kills the child's group while the child is still unreaped (so its id cannot be reused),
// then reaps it.
int kill_group_and_reap(pid_t id) {
    ::kill(-id, SIGKILL);
    int status = 0;
    while (::waitpid(id, &status, 0) < 0 && errno == EINTR) {
    }
    return status;
}

ChildOutcome outcome_of(int status) {
    if (WIFEXITED(status)) {
        return {ChildOutcome::Kind::Exited, WEXITSTATUS(status)};
    }
    return {ChildOutcome::Kind::Signalled, WIFSIGNALED(status) ? WTERMSIG(status) : 0};
}

// Signals, mask and descriptors the child starts with.
struct SpawnSetup {
    posix_spawnattr_t attributes{};
    posix_spawn_file_actions_t actions{};

    // `pipes`, when given, become the child's descriptors 3 and 4.
    explicit SpawnSetup(const std::string& stderr_path, const int* pipes = nullptr) {
        posix_spawnattr_init(&attributes);
        sigset_t none;
        sigemptyset(&none);
        sigset_t defaults;
        sigemptyset(&defaults);
        for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) {
            sigaddset(&defaults, signal);
        }
        posix_spawnattr_setsigmask(&attributes, &none);
        posix_spawnattr_setsigdefault(&attributes, &defaults);
        posix_spawnattr_setpgroup(&attributes, 0);
        posix_spawnattr_setflags(
            &attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, stderr_path.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (pipes != nullptr) {
            posix_spawn_file_actions_adddup2(&actions, pipes[0], 3);
            posix_spawn_file_actions_adddup2(&actions, pipes[1], 4);
        }
    }
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;
    ~SpawnSetup() {
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
    }
};

std::vector<char*> argument_pointers(const std::vector<std::string>& argv) {
    std::vector<char*> pointers;
    for (const std::string& argument : argv) {
        pointers.push_back(const_cast<char*>(argument.c_str()));
    }
    pointers.push_back(nullptr);
    return pointers;
}

}  // namespace

ChildOutcome run_child(const std::vector<std::string>& argv, const std::string& stderr_path,
                       std::chrono::milliseconds timeout) {
    std::vector<char*> pointers = argument_pointers(argv);
    SpawnSetup setup(stderr_path);
    pid_t id = 0;
    if (const int failure = ::posix_spawn(&id, pointers[0], &setup.actions, &setup.attributes,
                                          pointers.data(), environ);
        failure != 0) {
        return {ChildOutcome::Kind::NotStarted, failure};
    }
    const Tracking running(-id);
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    auto pause = std::chrono::milliseconds(2);
    while (true) {
        siginfo_t info{};
        // WNOWAIT leaves the child unreaped, so its group can still be killed safely.
        if (::waitid(P_PID, static_cast<id_t>(id), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
            info.si_pid == id) {
            return outcome_of(kill_group_and_reap(id));
        }
        if (interrupted()) {
            kill_group_and_reap(id);
            return {ChildOutcome::Kind::Interrupted, 0};
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            kill_group_and_reap(id);
            return {ChildOutcome::Kind::TimedOut, 0};
        }
        std::this_thread::sleep_for(pause);
        pause = std::min(pause * 2, std::chrono::milliseconds(50));
    }
}

namespace {

// The piped children of this process, which a worker lets finish before it ends.
std::vector<PipedChild::State*> piped_children;

// How long a piped child has to end once its input is closed.
constexpr std::chrono::seconds piped_child_grace(5);

}  // namespace

struct PipedChild::State {
    pid_t id;
    int to_child;
    int from_child;
    Tracking tracking;

    State(pid_t child, int to, int from)
        : id(child), to_child(to), from_child(from), tracking(-id) {
        piped_children.push_back(this);
    }
    State(const State&) = delete;
    State& operator=(const State&) = delete;
    ~State() {
        std::erase(piped_children, this);
        ::close(to_child);
        ::close(from_child);
        kill_group_and_reap(id);
    }

    // Closes the child's input, which tells it to end, and gives it a moment to do so before
    // its group is killed: what it leaves in order (its scratch folders) and the time it took
    // are then its own, reaped here.
    void finish() {
        ::close(to_child);
        to_child = -1;
        const auto deadline = std::chrono::steady_clock::now() + piped_child_grace;
        siginfo_t info{};
        while (!interrupted() && std::chrono::steady_clock::now() < deadline) {
            info.si_pid = 0;
            if (::waitid(P_PID, static_cast<id_t>(id), &info, WEXITED | WNOHANG | WNOWAIT) != 0 ||
                info.si_pid == id) {
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
};

namespace {

// At a worker's end: every piped child finishes, then goes.
void finish_piped_children() {
    for (PipedChild::State* child : piped_children) {
        child->finish();
    }
    while (!piped_children.empty()) {
        const PipedChild::State* child = piped_children.back();
        piped_children.pop_back();
        ::kill(-child->id, SIGKILL);
        int status = 0;
        while (::waitpid(child->id, &status, 0) < 0 && errno == EINTR) {
        }
    }
}

}  // namespace

namespace {

// A pipe whose ends stay above the child's descriptors 3 and 4 and are closed on exec, so only
// the child's own copies reach it.
bool make_pipe(int ends[2]) {
    int made[2];
    if (::pipe2(made, O_CLOEXEC) != 0) {
        return false;
    }
    for (int i = 0; i < 2; ++i) {
        ends[i] = ::fcntl(made[i], F_DUPFD_CLOEXEC, 10);
        ::close(made[i]);
    }
    if (ends[0] < 0 || ends[1] < 0) {
        ::close(ends[0]);
        ::close(ends[1]);
        return false;
    }
    return true;
}

// Waits until `fd` is ready for `events`, checking for an interrupt now and then.
PipedChild::Transfer wait_for(int fd, short events,
                              std::chrono::steady_clock::time_point deadline) {
    while (true) {
        if (interrupted()) {
            return PipedChild::Transfer::Interrupted;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            return PipedChild::Transfer::TimedOut;
        }
        pollfd polled{fd, events, 0};
        const int ready =
            ::poll(&polled, 1, static_cast<int>(std::min<long long>(left.count(), 100)));
        if (ready > 0) {
            return PipedChild::Transfer::Done;
        }
        if (ready < 0 && errno != EINTR) {
            return PipedChild::Transfer::Ended;
        }
    }
}

}  // namespace

Result<std::unique_ptr<PipedChild>> PipedChild::start(const std::vector<std::string>& argv,
                                                      const std::string& stderr_path,
                                                      const std::string& temporary_directory) {
    int commands[2];
    int replies[2];
    if (!make_pipe(commands)) {
        return system_failure(std::error_code(errno, std::generic_category()));
    }
    if (!make_pipe(replies)) {
        const int error = errno;
        ::close(commands[0]);
        ::close(commands[1]);
        return system_failure(std::error_code(error, std::generic_category()));
    }
    std::vector<char*> pointers = argument_pointers(argv);
    std::vector<std::string> environment{"TMPDIR=" + temporary_directory};
    for (char** entry = environ; *entry != nullptr; ++entry) {
        if (!std::string_view(*entry).starts_with("TMPDIR=")) {
            environment.emplace_back(*entry);
        }
    }
    std::vector<char*> environment_pointers = argument_pointers(environment);
    const int child_ends[2] = {commands[0], replies[1]};
    SpawnSetup setup(stderr_path, child_ends);
    pid_t id = 0;
    const int failure = ::posix_spawn(&id, pointers[0], &setup.actions, &setup.attributes,
                                      pointers.data(), environment_pointers.data());
    ::close(commands[0]);
    ::close(replies[1]);
    if (failure != 0) {
        ::close(commands[1]);
        ::close(replies[0]);
        return system_failure(std::error_code(failure, std::generic_category()));
    }
    ::fcntl(commands[1], F_SETFL, O_NONBLOCK);
    ::fcntl(replies[0], F_SETFL, O_NONBLOCK);
    return std::unique_ptr<PipedChild>(
        new PipedChild(std::make_unique<State>(id, commands[1], replies[0])));
}

PipedChild::PipedChild(std::unique_ptr<State> state) : state_(std::move(state)) {}

PipedChild::~PipedChild() = default;

PipedChild::Transfer PipedChild::send(std::string_view bytes,
                                      std::chrono::steady_clock::time_point deadline) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(state_->to_child, bytes.data(), bytes.size());
        if (written > 0) {
            bytes.remove_prefix(static_cast<std::size_t>(written));
            continue;
        }
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written < 0 && errno != EAGAIN) {
            return Transfer::Ended;
        }
        if (const Transfer ready = wait_for(state_->to_child, POLLOUT, deadline);
            ready != Transfer::Done) {
            return ready;
        }
    }
    return Transfer::Done;
}

PipedChild::Transfer PipedChild::receive(std::string& into,
                                         std::chrono::steady_clock::time_point deadline) {
    while (true) {
        char buffer[65536];
        const ssize_t got = ::read(state_->from_child, buffer, sizeof buffer);
        if (got > 0) {
            into.append(buffer, static_cast<std::size_t>(got));
            return Transfer::Done;
        }
        if (got == 0) {
            return Transfer::Ended;
        }
        if (errno == EINTR) {
            continue;
        }
        if (errno != EAGAIN) {
            return Transfer::Ended;
        }
        if (const Transfer ready = wait_for(state_->from_child, POLLIN, deadline);
            ready != Transfer::Done) {
            return ready;
        }
    }
}

namespace {

// SIGINT, SIGTERM and SIGHUP go to `handler` once; the default comes back at once, so a second
// one ends the program even where the cleanup hangs.
void catch_interrupts(void (*handler)(int)) {
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART | SA_RESETHAND;
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        ::sigaction(signal, &action, nullptr);
    }
}

}  // namespace

void install_interrupt_handling() {
    catch_interrupts(on_interrupt);
}

namespace {

// The write end of the pipe through which the handler passes each end request on.
std::atomic<int> end_request_pipe{-1};

// Only what is async-signal-safe: one byte into the pipe.
void on_end_request_signal(int signal) {
    const int saved_errno = errno;
    const auto byte = static_cast<unsigned char>(signal);
    [[maybe_unused]] const ssize_t written = ::write(end_request_pipe.load(), &byte, 1);
    errno = saved_errno;
}

}  // namespace

void forward_end_requests(void (*on_end_request)(int exit_code)) {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) {
        return;
    }
    end_request_pipe.store(ends[1]);
    std::thread([read_end = ends[0], on_end_request] {
        unsigned char signal = 0;
        while (true) {
            const ssize_t got = ::read(read_end, &signal, 1);
            if (got == 1) {
                on_end_request(128 + signal);
            } else if (got == 0 || errno != EINTR) {
                return;
            }
        }
    }).detach();
    catch_interrupts(on_end_request_signal);
}

void ignore_broken_pipes() {
    ::signal(SIGPIPE, SIG_IGN);
}

bool interrupted() {
    return interrupt_received.load();
}

namespace {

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
