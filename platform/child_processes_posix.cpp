// Child processes under a time limit and piped children, spawned in process groups of their own.
#include "platform/child_processes.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <thread>

#include "platform/interrupts.h"
#include "platform/running_processes.h"

// run_child passes this environment on unchanged, while PipedChild::start builds a copy with its
// own TMPDIR.
extern char** environ;

namespace platform {

namespace {

// Holds a slot while a child runs.
class Tracking {
public:
    explicit Tracking(pid_t id) : slot_(take_slot(id)) {}
    Tracking(const Tracking&) = delete;
    Tracking& operator=(const Tracking&) = delete;
    ~Tracking() {
        // A null slot means the child runs untracked, so there is nothing to give back.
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

// Turns a wait status into an outcome: a program that calls exit(3) gives {Exited, 3}, one killed
// by SIGKILL gives {Signalled, 9}.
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
        init_child_attributes(attributes);
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, stderr_path.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (pipes != nullptr) {
            // The copies dup2 makes do not carry close-on-exec, so 3 and 4 survive the exec while
            // the original pipe ends close.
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

// The pointers refer into the strings of `argv`, which must outlive the result and stay unchanged.
// The closing null is the end mark posix_spawn expects, for arguments and environment alike.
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
    // posix_spawn returns the error number itself instead of setting errno, so `failure` goes
    // straight into the outcome.
    if (const int failure = ::posix_spawn(&id, pointers[0], &setup.actions, &setup.attributes,
                                          pointers.data(), environ);
        failure != 0) {
        return {ChildOutcome::Kind::NotStarted, failure};
    }
    // The negative id names the whole process group, as it does for kill(). The slot is released
    // on return, after the child has been reaped.
    const Tracking running(-id);
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    auto pause = std::chrono::milliseconds(2);
    while (true) {
        // Zeroed on each round, so si_pid equals `id` only when waitid has really reported the
        // child's end.
        siginfo_t info{};
        // WNOWAIT leaves the child unreaped, so its group can still be killed safely.
        if (::waitid(P_PID, static_cast<id_t>(id), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
            info.si_pid == id) {
            // The program has already ended, so SIGKILL reaches only helpers left in its group and
            // the status is still the program's own. Because this test comes first, a program
            // found finished at the deadline counts as ended, not as timed out.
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
        // The waits grow 2, 4, 8, 16, 32, then 50 ms: short runs are noticed quickly, long ones
        // cost few wake-ups, and a timeout or interrupt is noticed about 50 ms late at most.
        pause = std::min(pause * 2, std::chrono::milliseconds(50));
    }
}

namespace {

// The piped children of this process, which a worker lets finish before it ends.
std::vector<PipedChild::State*> piped_children;

// How long a piped child has to end once its input is closed.
constexpr std::chrono::seconds piped_child_grace(5);

}  // namespace

// The parent's side of a piped child: its process id, the write end of the command pipe and the
// read end of the reply pipe. It owns both descriptors and the duty to reap the child.
struct PipedChild::State {
    pid_t id;
    int to_child;
    int from_child;
    // Declared after `id`, because its initialiser reads that member. It is destroyed after the
    // destructor's body, so the slot is held until the child has been reaped.
    Tracking tracking;

    State(pid_t child, int to, int from)
        : id(child), to_child(to), from_child(from), tracking(-id) {
        piped_children.push_back(this);
    }
    State(const State&) = delete;
    State& operator=(const State&) = delete;
    ~State() {
        // Taken off the list first, so finish_piped_children never meets a destroyed State.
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
        // A later send then fails on an invalid descriptor, and the destructor cannot close an
        // unrelated file that has been given the old number.
        to_child = -1;
        const auto deadline = std::chrono::steady_clock::now() + piped_child_grace;
        siginfo_t info{};
        while (!interrupted() && std::chrono::steady_clock::now() < deadline) {
            // With WNOHANG, waitid also succeeds when the child is still running; clearing the
            // field makes a match with `id` mean that it has ended.
            info.si_pid = 0;
            if (::waitid(P_PID, static_cast<id_t>(id), &info, WEXITED | WNOHANG | WNOWAIT) != 0 ||
                info.si_pid == id) {
                // The child is left unreaped here, so its id still holds when
                // finish_piped_children kills the group and reaps it.
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
};

// Works in two passes: each child in turn gets its grace period, then the groups are killed and
// the children reaped. The grace periods add up, so three children that ignore the closed input
// take about 15 seconds; after an interrupt the waiting is skipped.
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

namespace {

// A pipe whose ends stay above the child's descriptors 3 and 4 and are closed on exec, so only
// the child's own copies reach it.
bool make_pipe(int ends[2]) {
    int made[2];
    if (::pipe2(made, O_CLOEXEC) != 0) {
        return false;
    }
    for (int i = 0; i < 2; ++i) {
        // Numbers from 10 up keep the two dup2 steps in SpawnSetup apart: if the reply end were
        // itself descriptor 3, copying the command end onto 3 would overwrite it before it could
        // be copied to 4.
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
        // Rounded down to whole milliseconds, so a remainder below one millisecond already counts
        // as timed out.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            return PipedChild::Transfer::TimedOut;
        }
        pollfd polled{fd, events, 0};
        // Waits at most 100 ms at a time so that interrupted() is looked at regularly: with 250 ms
        // left and nothing happening, the waits are about 100, 100 and 50 ms.
        const int ready =
            ::poll(&polled, 1, static_cast<int>(std::min<long long>(left.count(), 100)));
        // A hang-up or error on the pipe also counts as ready; the read or write that follows
        // finds out which it was.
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
        // Saved before the closes, which may change errno.
        const int error = errno;
        ::close(commands[0]);
        ::close(commands[1]);
        return system_failure(std::error_code(error, std::generic_category()));
    }
    std::vector<char*> pointers = argument_pointers(argv);
    // The new TMPDIR comes first and an inherited one is skipped, so the child sees exactly one.
    // The strings are copies and must live until posix_spawn returns, since only pointers to them
    // are passed.
    std::vector<std::string> environment{"TMPDIR=" + temporary_directory};
    for (char** entry = environ; *entry != nullptr; ++entry) {
        if (!std::string_view(*entry).starts_with("TMPDIR=")) {
            environment.emplace_back(*entry);
        }
    }
    std::vector<char*> environment_pointers = argument_pointers(environment);
    // The child reads commands and writes replies, so it gets the read end of the first pipe and
    // the write end of the second.
    const int child_ends[2] = {commands[0], replies[1]};
    SpawnSetup setup(stderr_path, child_ends);
    pid_t id = 0;
    const int failure = ::posix_spawn(&id, pointers[0], &setup.actions, &setup.attributes,
                                      pointers.data(), environment_pointers.data());
    ::close(commands[0]);
    ::close(replies[1]);
    // The parent's copies of the child's ends are closed by now, whether or not the spawn worked.
    // Were the reply pipe's write end still open here, receive would never see the end of file
    // when the child exits.
    if (failure != 0) {
        ::close(commands[1]);
        ::close(replies[0]);
        return system_failure(std::error_code(failure, std::generic_category()));
    }
    ::fcntl(commands[1], F_SETFL, O_NONBLOCK);
    ::fcntl(replies[0], F_SETFL, O_NONBLOCK);
    // State takes over the two remaining ends. They are non-blocking so that send and receive can
    // keep to their deadlines; the child's own ends stay blocking.
    return std::unique_ptr<PipedChild>(
        new PipedChild(std::make_unique<State>(id, commands[1], replies[0])));
}

PipedChild::PipedChild(std::unique_ptr<State> state) : state_(std::move(state)) {}

PipedChild::~PipedChild() = default;

// Writes first and waits only when the pipe is full, so the deadline is not consulted while the
// bytes fit. After a result other than Done, part of `bytes` may already have reached the child.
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
        // A child that has closed its end shows up as EPIPE and gives Ended, which requires that
        // SIGPIPE does not have its default, killing action.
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

// Returns after the first successful read, at most 65536 bytes, which may be a part of a message
// or several; the caller has to call again until it has what it needs. Data already waiting is
// returned even past the deadline.
PipedChild::Transfer PipedChild::receive(std::string& into,
                                         std::chrono::steady_clock::time_point deadline) {
    while (true) {
        char buffer[65536];
        const ssize_t got = ::read(state_->from_child, buffer, sizeof buffer);
        if (got > 0) {
            into.append(buffer, static_cast<std::size_t>(got));
            return Transfer::Done;
        }
        // End of file: no process holds the write end any more and everything written has been
        // read.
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

}  // namespace platform
