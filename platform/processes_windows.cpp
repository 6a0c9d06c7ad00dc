#include "platform/child_processes.h"
#include "platform/interrupts.h"
#include "platform/worker_pool.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <limits>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "platform/memory_cap.h"
#include "platform/win32.h"
#include "platform/worker_frames.h"

namespace platform {

namespace {

// A worker is this program started again with this variable set to "WORKER REQUESTS MESSAGES":
// its number and the handles of the pipes it reads requests from and writes frames to.
constexpr wchar_t worker_variable[] = L"ORVANE_WORKER_PROCESS";

std::atomic<bool> interrupt_received{false};

// The jobs of running children and workers, which an interrupt ends: a job takes a process
// with everything it starts.
std::mutex tracked_mutex;
std::vector<HANDLE> tracked_jobs;

// The system calls this on a thread of its own, so it may take the lock. A second event finds
// the default handler, which ends the program at once.
BOOL WINAPI on_console_event(DWORD event) {
    if (interrupt_received.exchange(true)) {
        return FALSE;
    }
    {
        const std::lock_guard lock(tracked_mutex);
        for (HANDLE job : tracked_jobs) {
            TerminateJobObject(job, 128 + 2);
        }
    }
    if (event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT) {
        // The process ends as soon as this returns (or a few seconds after the event): until
        // then the command cleans up and leaves main(), which ends it sooner.
        Sleep(INFINITE);
    }
    return TRUE;
}

// A job whose processes all end when it is terminated or its last handle closes, tracked for
// interrupts while it lives.
class Job {
public:
    explicit Job(std::uint64_t memory_cap = 0) : handle_(CreateJobObjectW(nullptr, nullptr)) {
        if (!handle_) {
            return;
        }
        JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
        limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
        if (memory_cap != 0) {
            // What the process may commit, as the POSIX address-space cap does.
            limits.BasicLimitInformation.LimitFlags |= JOB_OBJECT_LIMIT_PROCESS_MEMORY;
            limits.ProcessMemoryLimit = static_cast<SIZE_T>(memory_cap);
        }
        SetInformationJobObject(handle_.get(), JobObjectExtendedLimitInformation, &limits,
                                sizeof limits);
        const std::lock_guard lock(tracked_mutex);
        tracked_jobs.push_back(handle_.get());
    }
    Job(const Job&) = delete;
    Job& operator=(const Job&) = delete;
    ~Job() {
        if (handle_) {
            const std::lock_guard lock(tracked_mutex);
            std::erase(tracked_jobs, handle_.get());
        }
    }

    explicit operator bool() const { return static_cast<bool>(handle_); }
    // Ends every process in the job.
    void terminate() const { TerminateJobObject(handle_.get(), 1); }
    bool take(HANDLE process) const {
        return AssignProcessToJobObject(handle_.get(), process) != 0;
    }

private:
    win32::OwnedHandle handle_;
};

// One argument as CommandLineToArgvW and the C runtime read it back: quoted when it is empty
// or holds white space or a quote; backslashes doubled only before a quote.
void append_argument(std::wstring& line, const std::wstring& argument) {
    if (!line.empty()) {
        line += L' ';
    }
    if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
        line += argument;
        return;
    }
    line += L'"';
    std::size_t backslashes = 0;
    for (const wchar_t c : argument) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        line.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        backslashes = 0;
        line += c;
    }
    line.append(backslashes * 2, L'\\');
    line += L'"';
}

// A path as the system and the programs it starts write it, with backslashes.
std::wstring native_notation(const std::string& path) {
    std::wstring native = win32::wide(path);
    std::replace(native.begin(), native.end(), L'/', L'\\');
    return native;
}

win32::OwnedHandle inheritable_null_device(DWORD access) {
    SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
    return win32::OwnedHandle(CreateFileW(L"NUL", access, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                          &inherited, OPEN_EXISTING, 0, nullptr));
}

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

// The C runtime's table of the descriptors a child starts with, which it reads from
// STARTUPINFO's lpReserved2 at its start: their count, a flag byte each, then a handle each.
std::vector<unsigned char> descriptor_table(const std::vector<HANDLE>& handles) {
    constexpr unsigned char open = 0x01;
    constexpr unsigned char pipe = 0x08;
    constexpr unsigned char device = 0x40;
    const int count = static_cast<int>(handles.size());
    std::vector<unsigned char> table(sizeof count + handles.size() * (1 + sizeof(HANDLE)));
    std::memcpy(table.data(), &count, sizeof count);
    unsigned char* const flags = table.data() + sizeof count;
    unsigned char* const slots = flags + handles.size();
    for (std::size_t i = 0; i < handles.size(); ++i) {
        const DWORD type = GetFileType(handles[i]);
        flags[i] = type == FILE_TYPE_PIPE   ? open | pipe
                   : type == FILE_TYPE_CHAR ? open | device
                                            : open;
        std::memcpy(slots + i * sizeof(HANDLE), &handles[i], sizeof(HANDLE));
    }
    return table;
}

// Starts `command_line` suspended with `standard` as its input, output and error, puts it in
// `job`, then lets it run, so nothing it starts escapes the job. It gets a process group of its
// own: console events reach this program, which ends the job. Without `descriptors`, the handles
// it inherits are made inheritable just for its start, and the program starts its processes
// from one thread; with them, they become its C runtime's descriptors 3 on and it inherits
// these and `standard` alone.
bool start_in_job(const std::wstring& program, std::wstring command_line,
                  const std::wstring* environment, const std::array<HANDLE, 3>& standard,
                  const Job& job, PROCESS_INFORMATION& started,
                  const std::vector<HANDLE>* descriptors = nullptr) {
    STARTUPINFOEXW startup{};
    startup.StartupInfo.cb = sizeof startup.StartupInfo;
    startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    startup.StartupInfo.hStdInput = standard[0];
    startup.StartupInfo.hStdOutput = standard[1];
    startup.StartupInfo.hStdError = standard[2];
    DWORD flags = CREATE_NEW_PROCESS_GROUP | CREATE_SUSPENDED | CREATE_UNICODE_ENVIRONMENT;
    std::vector<HANDLE> inherited;
    std::vector<unsigned char> table;
    std::vector<unsigned char> attributes;
    if (descriptors != nullptr) {
        inherited.assign(standard.begin(), standard.end());
        inherited.insert(inherited.end(), descriptors->begin(), descriptors->end());
        table = descriptor_table(inherited);
        startup.StartupInfo.cbReserved2 = static_cast<WORD>(table.size());
        startup.StartupInfo.lpReserved2 = table.data();
        SIZE_T size = 0;
        InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
        attributes.resize(size);
        startup.lpAttributeList = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attributes.data());
        if (!InitializeProcThreadAttributeList(startup.lpAttributeList, 1, 0, &size)) {
            return false;
        }
        if (!UpdateProcThreadAttribute(startup.lpAttributeList, 0,
                                       PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherited.data(),
                                       inherited.size() * sizeof(HANDLE), nullptr, nullptr)) {
            const DWORD error = GetLastError();
            DeleteProcThreadAttributeList(startup.lpAttributeList);
            SetLastError(error);
            return false;
        }
        startup.StartupInfo.cb = sizeof startup;
        flags |= EXTENDED_STARTUPINFO_PRESENT;
    }
    const BOOL created = CreateProcessW(
        program.c_str(), command_line.data(), nullptr, nullptr, TRUE, flags,
        environment != nullptr ? const_cast<wchar_t*>(environment->c_str()) : nullptr, nullptr,
        &startup.StartupInfo, &started);
    if (descriptors != nullptr) {
        const DWORD error = GetLastError();
        DeleteProcThreadAttributeList(startup.lpAttributeList);
        SetLastError(error);
    }
    if (!created) {
        return false;
    }
    if (!job.take(started.hProcess)) {
        const DWORD error = GetLastError();
        TerminateProcess(started.hProcess, 1);
        CloseHandle(started.hThread);
        CloseHandle(started.hProcess);
        SetLastError(error);
        return false;
    }
    ResumeThread(started.hThread);
    CloseHandle(started.hThread);
    return true;
}

// This program's environment with each of `settings` (a name and its value) in place of the
// variable of that name, in any letter case, or added.
std::wstring environment_with(const std::vector<std::pair<std::wstring, std::wstring>>& settings) {
    const auto replaced = [&](std::wstring_view entry) {
        return std::ranges::any_of(settings, [entry](const auto& setting) {
            const std::wstring& name = setting.first;
            return entry.size() > name.size() && entry[name.size()] == L'=' &&
                   _wcsnicmp(entry.data(), name.c_str(), name.size()) == 0;
        });
    };
    std::wstring block;
    if (wchar_t* strings = GetEnvironmentStringsW(); strings != nullptr) {
        for (const wchar_t* entry = strings; *entry != L'\0'; entry += wcslen(entry) + 1) {
            if (!replaced(entry)) {
                block.append(entry).push_back(L'\0');
            }
        }
        FreeEnvironmentStringsW(strings);
    }
    for (const auto& [name, value] : settings) {
        block.append(name).append(L"=").append(value).push_back(L'\0');
    }
    block.push_back(L'\0');
    return block;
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

namespace {

// At a worker's end: every piped child finishes, then goes with its job.
void finish_piped_children() {
    for (PipedChild::State* child : piped_children) {
        child->finish();
    }
    for (PipedChild::State* child : piped_children) {
        child->job.terminate();
    }
}

}  // namespace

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

void install_interrupt_handling() {
    SetConsoleCtrlHandler(on_console_event, TRUE);
}

namespace {

std::atomic<void (*)(int)> end_request_receiver{nullptr};

// On the system's thread: the first event asks the event loop to end; a second one finds the
// default handler, which ends the program at once.
BOOL WINAPI on_console_end_request(DWORD event) {
    const auto receiver = end_request_receiver.exchange(nullptr);
    if (receiver == nullptr) {
        return FALSE;
    }
    receiver(128 + 2);
    if (event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT) {
        // The process ends as soon as this returns: until main() has returned, the cleanup runs.
        Sleep(INFINITE);
    }
    return TRUE;
}

}  // namespace

void forward_end_requests(void (*on_end_request)(int exit_code)) {
    end_request_receiver.store(on_end_request);
    SetConsoleCtrlHandler(on_console_end_request, TRUE);
}

void ignore_broken_pipes() {
    // Windows raises no signal for a write to a closed pipe: the write itself fails, so there
    // is nothing to ignore.
}

bool interrupted() {
    return interrupt_received.load();
}

namespace {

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
