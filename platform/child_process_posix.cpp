#include "platform/child_process.h"

#include <fcntl.h>
#include <signal.h>
#ifdef __linux__
#include <sys/prctl.h>
#endif
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <thread>

extern char** environ;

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

// In a worker: its browsers' groups go, then the worker, at once, whatever it was doing.
void on_interrupt_in_worker(int) {
    for (auto& entry : tracked) {
        if (const pid_t id = entry.load(); id < 0) {
            ::kill(id, SIGKILL);
        }
    }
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

    explicit SpawnSetup(const std::string& stderr_path) {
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
        posix_spawnattr_setflags(&attributes,
                                 POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, stderr_path.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0600);
    }
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;
    ~SpawnSetup() {
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
    }
};

}  // namespace

ChildOutcome run_child(const std::vector<std::string>& argv, const std::string& stderr_path,
                       std::chrono::milliseconds timeout) {
    std::vector<char*> pointers;
    for (const std::string& argument : argv) {
        pointers.push_back(const_cast<char*>(argument.c_str()));
    }
    pointers.push_back(nullptr);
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

void install_interrupt_handling() {
    struct sigaction action {};
    action.sa_handler = on_interrupt;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART | SA_RESETHAND;
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        ::sigaction(signal, &action, nullptr);
    }
}

void ignore_broken_pipes() {
    ::signal(SIGPIPE, SIG_IGN);
}

bool interrupted() {
    return interrupt_received.load();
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
