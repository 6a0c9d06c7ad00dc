// Child processes under a time limit and piped children, started in jobs of their own.
#include "platform/child_processes.h"

#include <algorithm>
#include <atomic>
#include <cerrno>

#include "platform/interrupts.h"
#include "platform/running_processes.h"
#include "platform/win32.h"

namespace platform {

namespace {

// What a child starts with: input and output on the null device, errors into a file.
struct ChildStandardHandles {
    win32::OwnedHandle input = inheritable_null_device(GENERIC_READ);
    win32::OwnedHandle output = inheritable_null_device(GENERIC_WRITE);
    win32::OwnedHandle errors;

    explicit ChildStandardHandles(const std::string& stderr_path) {
        SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
        errors.reset(CreateFileW(win32::wide_path(stderr_path).c_str(), GENERIC_WRITE,
                                 FILE_SHARE_READ, &inherited, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                                 nullptr));
    }
    bool valid() const { return input && output && errors; }
    std::array<HANDLE, 3> handles() const { return {input.get(), output.get(), errors.get()}; }
};

// The errno the callers describe a start failure with.
int errno_of(DWORD error) {
    switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME: return ENOENT;
    case ERROR_ACCESS_DENIED: return EACCES;
    case ERROR_BAD_EXE_FORMAT: return ENOEXEC;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY: return ENOMEM;
    default: return EINVAL;
    }
}

}  // namespace

ChildOutcome run_child(const std::vector<std::string>& argv, const std::string& stderr_path,
                       std::chrono::milliseconds timeout) {
    std::wstring command_line;
    for (const std::string& argument : argv) {
        append_argument(command_line, win32::wide(argument));
    }
    const ChildStandardHandles standard(stderr_path);
    if (!standard.valid()) {
        return {ChildOutcome::Kind::NotStarted, errno_of(GetLastError())};
    }
    const Job job;
    if (!job) {
        return {ChildOutcome::Kind::NotStarted, errno_of(GetLastError())};
    }
    PROCESS_INFORMATION started{};
    if (!start_in_job(native_notation(argv[0]), command_line, nullptr, standard.handles(), job,
                      started)) {
        return {ChildOutcome::Kind::NotStarted, errno_of(GetLastError())};
    }
    const win32::OwnedHandle process(started.hProcess);
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (true) {
        if (WaitForSingleObject(process.get(), 50) == WAIT_OBJECT_0) {
            DWORD code = 0;
            GetExitCodeProcess(process.get(), &code);
            // Helpers it left behind go with the job.
            job.terminate();
            return {ChildOutcome::Kind::Exited, static_cast<int>(code)};
        }
        if (interrupted()) {
            job.terminate();
            return {ChildOutcome::Kind::Interrupted, 0};
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            job.terminate();
            return {ChildOutcome::Kind::TimedOut, 0};
        }
    }
}

namespace {

// The piped children of this process, which a worker lets finish before it ends.
std::vector<PipedChild::State*> piped_children;

// How long a piped child has to end once its input is closed.
constexpr DWORD piped_child_grace_ms = 5000;

// The two ends of a pipe: this program's, open for overlapped transfers, which a wait can leave
// at a deadline, and the child's, inheritable.
struct PipeEnds {
    win32::OwnedHandle own;
    win32::OwnedHandle child;
};

// A pipe with one instance, its own name and no access for other accounts, which this program
// connects to itself at once. `to_child`: the child reads from it; otherwise it writes to it.
Result<PipeEnds> make_pipe(bool to_child) {
    static std::atomic<unsigned> made{0};
    const std::wstring name = L"\\\\.\\pipe\\orvane-" + std::to_wstring(GetCurrentProcessId()) +
                              L"-" + std::to_wstring(made++);
    win32::UserOnlySecurity security(win32::UserOnlySecurity::Kind::File);
    PipeEnds ends;
    ends.own.reset(CreateNamedPipeW(
        name.c_str(),
        (to_child ? PIPE_ACCESS_OUTBOUND : PIPE_ACCESS_INBOUND) | FILE_FLAG_OVERLAPPED |
            FILE_FLAG_FIRST_PIPE_INSTANCE,
        PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, 1, 1 << 16,
        1 << 16, 0, security.attributes()));
    if (!ends.own) {
        return win32::failure_of(GetLastError());
    }
    SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
    ends.child.reset(CreateFileW(name.c_str(), to_child ? GENERIC_READ : GENERIC_WRITE, 0,
                                 &inherited, OPEN_EXISTING, 0, nullptr));
    if (!ends.child) {
        return win32::failure_of(GetLastError());
    }
    return ends;
}

// Waits for the overlapped transfer on `pipe` that `begun` (what ReadFile or WriteFile returned)
// says has started, until `deadline` or an interrupt, when it is cancelled; `moved` gets the
// bytes it moved.
PipedChild::Transfer complete(HANDLE pipe, OVERLAPPED& overlapped, BOOL begun, DWORD& moved,
                              std::chrono::steady_clock::time_point deadline) {
    moved = 0;
    if (!begun && GetLastError() != ERROR_IO_PENDING) {
        return PipedChild::Transfer::Ended;
    }
    while (true) {
        if (GetOverlappedResult(pipe, &overlapped, &moved, FALSE)) {
            return PipedChild::Transfer::Done;
        }
        if (GetLastError() != ERROR_IO_INCOMPLETE) {
            return PipedChild::Transfer::Ended;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (interrupted() || left.count() <= 0) {
            CancelIoEx(pipe, &overlapped);
            // What it moved before the cancel took still counts.
            if (GetOverlappedResult(pipe, &overlapped, &moved, TRUE) && moved > 0) {
                return PipedChild::Transfer::Done;
            }
            return interrupted() ? PipedChild::Transfer::Interrupted
                                 : PipedChild::Transfer::TimedOut;
        }
        // A look for an interrupt ten times a second.
        WaitForSingleObject(overlapped.hEvent,
                            static_cast<DWORD>(std::min<long long>(left.count(), 100)));
    }
}

}  // namespace

struct PipedChild::State {
    Job job;
    win32::OwnedHandle process;
    win32::OwnedHandle to_child;
    win32::OwnedHandle from_child;
    win32::OwnedHandle sent{CreateEventW(nullptr, TRUE, FALSE, nullptr)};
    win32::OwnedHandle received{CreateEventW(nullptr, TRUE, FALSE, nullptr)};

    State() { piped_children.push_back(this); }
    State(const State&) = delete;
    State& operator=(const State&) = delete;
    ~State() {
        std::erase(piped_children, this);
        to_child.reset();
        from_child.reset();
        job.terminate();
        // Gone before its folders are removed.
        if (process) {
            WaitForSingleObject(process.get(), INFINITE);
        }
    }

    // Closes the child's input, which tells it to end, and gives it a moment to do so before
    // its job is ended: what it leaves in order (its scratch folders) and the time it took are
    // then its own.
    void finish() {
        to_child.reset();
        for (DWORD waited = 0; waited < piped_child_grace_ms && !interrupted(); waited += 50) {
            if (WaitForSingleObject(process.get(), 50) == WAIT_OBJECT_0) {
                return;
            }
        }
    }
};

void finish_piped_children() {
    for (PipedChild::State* child : piped_children) {
        child->finish();
    }
    for (PipedChild::State* child : piped_children) {
        child->job.terminate();
    }
}

Result<std::unique_ptr<PipedChild>> PipedChild::start(const std::vector<std::string>& argv,
                                                      const std::string& stderr_path,
                                                      const std::string& temporary_directory) {
    auto commands = make_pipe(true);
    if (!commands) {
        return commands.reason();
    }
    auto replies = make_pipe(false);
    if (!replies) {
        return replies.reason();
    }
    const ChildStandardHandles standard(stderr_path);
    if (!standard.valid()) {
        return win32::failure_of(GetLastError());
    }
    auto state = std::make_unique<State>();
    if (!state->job || !state->sent || !state->received) {
        return win32::failure_of(GetLastError());
    }
    std::wstring command_line;
    for (const std::string& argument : argv) {
        append_argument(command_line, win32::wide(argument));
    }
    // Chromium, as most programs, takes its temporary folder from TMP, and TEMP after it.
    const std::wstring temporary = native_notation(temporary_directory);
    const std::wstring environment = environment_with({{L"TMP", temporary}, {L"TEMP", temporary}});
    const std::vector<HANDLE> descriptors{commands->child.get(), replies->child.get()};
    PROCESS_INFORMATION started{};
    if (!start_in_job(native_notation(argv[0]), command_line, &environment, standard.handles(),
                      state->job, started, &descriptors)) {
        return win32::failure_of(GetLastError());
    }
    state->process.reset(started.hProcess);
    state->to_child = std::move(commands->own);
    state->from_child = std::move(replies->own);
    return std::unique_ptr<PipedChild>(new PipedChild(std::move(state)));
}

PipedChild::PipedChild(std::unique_ptr<State> state) : state_(std::move(state)) {}

PipedChild::~PipedChild() = default;

PipedChild::Transfer PipedChild::send(std::string_view bytes,
                                      std::chrono::steady_clock::time_point deadline) {
    while (!bytes.empty()) {
        OVERLAPPED overlapped{};
        overlapped.hEvent = state_->sent.get();
        const auto piece = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1 << 20));
        DWORD written = 0;
        const BOOL begun =
            WriteFile(state_->to_child.get(), bytes.data(), piece, nullptr, &overlapped);
        if (const Transfer transfer =
                complete(state_->to_child.get(), overlapped, begun, written, deadline);
            transfer != Transfer::Done) {
            return transfer;
        }
        bytes.remove_prefix(written);
    }
    return Transfer::Done;
}

PipedChild::Transfer PipedChild::receive(std::string& into,
                                         std::chrono::steady_clock::time_point deadline) {
    while (true) {
        char buffer[65536];
        OVERLAPPED overlapped{};
        overlapped.hEvent = state_->received.get();
        DWORD got = 0;
        const BOOL begun =
            ReadFile(state_->from_child.get(), buffer, sizeof buffer, nullptr, &overlapped);
        if (const Transfer transfer =
                complete(state_->from_child.get(), overlapped, begun, got, deadline);
            transfer != Transfer::Done) {
            return transfer;
        }
        if (got > 0) {
            into.append(buffer, got);
            return Transfer::Done;
        }
    }
}

}  // namespace platform
