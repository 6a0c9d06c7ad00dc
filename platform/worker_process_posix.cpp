// Worker processes spawned from the program's own file, each in a process group of its own,
// its requests on its standard input, its frames from its standard output.
#include "platform/worker_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#ifdef __linux__
#include <sys/prctl.h>
#endif
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/interrupts.h"
#include "platform/running_processes.h"
#include "platform/worker_frames.h"
#include "platform/worker_pool.h"

extern char** environ;

namespace platform::worker_process {

namespace {

std::string this_program() {
    std::string path(4096, '\0');
    const ssize_t length = ::readlink("/proc/self/exe", path.data(), path.size());
    if (length <= 0 || static_cast<std::size_t>(length) >= path.size()) {
        return "/proc/self/exe";
    }
    path.resize(static_cast<std::size_t>(length));
    return path;
}

std::vector<char*> pointers_to(std::vector<std::string>& strings) {
    std::vector<char*> pointers;
    for (std::string& text : strings) {
        pointers.push_back(text.data());
    }
    pointers.push_back(nullptr);
    return pointers;
}

Failure failure_of(int error) {
    return system_failure(std::error_code(error, std::generic_category()));
}

}  // namespace

struct WorkerProcess::State {
    pid_t pid;
    int requests;
    int messages;
    std::atomic<pid_t>* slot;
};

namespace {

// A descriptor above the standard ones, so that the spawn's copies onto them are the only
// ones the worker inherits; -1 when it cannot be had.
int above_standard(int fd) {
    const int moved = fd < 0 ? -1 : ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
    if (fd >= 0) {
        ::close(fd);
    }
    return moved;
}

}  // namespace

Result<std::unique_ptr<WorkerProcess>> WorkerProcess::start(unsigned number,
                                                            std::uint64_t memory_cap) {
    // Requests go over a socket, whose sends to a worker that is gone fail without a signal;
    // messages over a pipe, which passes small writes on at less cost.
    int requests[2] = {-1, -1};
    int messages[2] = {-1, -1};
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, requests) != 0 ||
        ::pipe2(messages, O_CLOEXEC) != 0) {
        const int error = errno;
        for (const int fd : {requests[0], requests[1], messages[0], messages[1]}) {
            if (fd >= 0) {
                ::close(fd);
            }
        }
        return failure_of(error);
    }
    const int worker_input = above_standard(requests[1]);
    const int worker_output = above_standard(messages[1]);
    const auto close_all = [&] {
        for (const int fd : {requests[0], messages[0], worker_input, worker_output}) {
            if (fd >= 0) {
                ::close(fd);
            }
        }
    };
    if (worker_input < 0 || worker_output < 0) {
        const int error = errno;
        close_all();
        return failure_of(error);
    }
    std::vector<std::string> argv{this_program()};
    const std::string prefix = std::string(worker_mode_variable) + '=';
    std::vector<std::string> environment{prefix + worker_mode_value(number, memory_cap)};
    for (char** entry = environ; *entry != nullptr; ++entry) {
        if (!std::string_view(*entry).starts_with(prefix)) {
            environment.emplace_back(*entry);
        }
    }
    std::vector<char*> argument_pointers = pointers_to(argv);
    std::vector<char*> environment_pointers = pointers_to(environment);
    posix_spawnattr_t attributes;
    init_child_attributes(attributes);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, worker_input, STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, worker_output, STDOUT_FILENO);
    pid_t pid = 0;
    const int failure = ::posix_spawn(&pid, argument_pointers[0], &actions, &attributes,
                                      argument_pointers.data(), environment_pointers.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    ::close(worker_input);
    ::close(worker_output);
    if (failure != 0) {
        ::close(requests[0]);
        ::close(messages[0]);
        return failure_of(failure);
    }
    std::atomic<pid_t>* slot = take_slot(pid);
    // An interrupt that came before the slot was taken has not reached it.
    if (interrupted()) {
        ::kill(pid, SIGTERM);
    }
    return std::unique_ptr<WorkerProcess>(
        new WorkerProcess(std::make_unique<State>(State{pid, requests[0], messages[0], slot})));
}

WorkerProcess::WorkerProcess(std::unique_ptr<State> state) : state_(std::move(state)) {}

WorkerProcess::~WorkerProcess() {
    ::close(state_->requests);
    ::close(state_->messages);
}

bool WorkerProcess::send(std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t sent = ::send(state_->requests, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR) {
            continue;
        }
        if (sent <= 0) {
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(sent));
    }
    return true;
}

std::size_t WorkerProcess::receive(char* into, std::size_t size) {
    while (true) {
        const ssize_t got = ::read(state_->messages, into, size);
        if (got >= 0) {
            return static_cast<std::size_t>(got);
        }
        if (errno != EINTR) {
            return 0;
        }
    }
}

void WorkerProcess::kill() {
    ::kill(state_->pid, SIGKILL);
}

WorkerEnd WorkerProcess::wait() {
    if (state_->slot != nullptr) {
        state_->slot->store(0);
        state_->slot = nullptr;
    }
    int status = 0;
    while (::waitpid(state_->pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFSIGNALED(status)) {
        return {std::nullopt, "the worker making it ended by signal " +
                                  std::to_string(WTERMSIG(status)) + " (" +
                                  strsignal(WTERMSIG(status)) + ")"};
    }
    return {static_cast<unsigned long>(WEXITSTATUS(status)), {}};
}

namespace {

// In a worker: the channel to its parent.
int from_parent = -1;
int to_parent = -1;

// In a worker: the groups of the children it started, which never outlive it.
void kill_tracked_groups() {
    for (auto& entry : tracked) {
        if (const pid_t id = entry.load(); id < 0) {
            ::kill(id, SIGKILL);
        }
    }
}

// In a worker: its browsers' groups go, then the worker, by the signal that came.
void on_interrupt_in_worker(int signal) {
    kill_tracked_groups();
    ::signal(signal, SIG_DFL);
    ::raise(signal);
}

}  // namespace

void become_worker() {
    from_parent = ::fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 3);
    to_parent = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
    if (const int null = ::open("/dev/null", O_RDWR); null >= 0) {
        ::dup2(null, STDIN_FILENO);
        ::dup2(null, STDOUT_FILENO);
        ::close(null);
    }
    ::unsetenv(worker_mode_variable);
    struct sigaction action {};
    action.sa_handler = on_interrupt_in_worker;
    sigemptyset(&action.sa_mask);
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        ::sigaction(signal, &action, nullptr);
    }
    // A parent gone shows as a write that fails.
    ::signal(SIGPIPE, SIG_IGN);
#ifdef __linux__
    // A parent that is killed outright takes its worker along at once; elsewhere the worker
    // learns it from its channel.
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
#endif
}

std::size_t read_from_parent(char* into, std::size_t size) {
    while (true) {
        const ssize_t got = ::read(from_parent, into, size);
        if (got >= 0) {
            return static_cast<std::size_t>(got);
        }
        if (errno != EINTR) {
            return 0;
        }
    }
}

bool write_to_parent(std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(to_parent, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

void end_worker() {
    // A browser kept for the worker's requests ends with it.
    finish_piped_children();
    kill_tracked_groups();
    // The parent's objects (temporary directories above all) are the parent's to clean up.
    ::_exit(0);
}

void end_worker_at_once() {
    kill_tracked_groups();
    ::_exit(worker_frames::failure_status);
}

}  // namespace platform::worker_process
