// Worker processes started from the program's own file, each in a job that ends it with
// everything it started, over two pipes that are its standard input and output.
#include "platform/worker_process.h"

#include <fcntl.h>
#include <io.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "platform/running_processes.h"
#include "platform/win32.h"
#include "platform/worker_frames.h"
#include "platform/worker_pool.h"

namespace platform::worker_process {

namespace {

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

std::size_t read_some(HANDLE pipe, char* into, std::size_t size) {
    DWORD got = 0;
    const auto piece = static_cast<DWORD>(std::min<std::size_t>(size, 1 << 20));
    if (!ReadFile(pipe, into, piece, &got, nullptr)) {
        return 0;
    }
    return got;
}

Failure last_failure() {
    return win32::failure_of(GetLastError());
}

}  // namespace

struct WorkerProcess::State {
    std::unique_ptr<Job> job;
    win32::OwnedHandle process;
    win32::OwnedHandle requests;
    win32::OwnedHandle messages;
};

Result<std::unique_ptr<WorkerProcess>> WorkerProcess::start(unsigned number,
                                                            std::uint64_t memory_cap) {
    auto state = std::make_unique<State>();
    HANDLE request_read = nullptr;
    HANDLE request_write = nullptr;
    if (!CreatePipe(&request_read, &request_write, nullptr, 0)) {
        return last_failure();
    }
    const win32::OwnedHandle requests_end(request_read);
    state->requests.reset(request_write);
    HANDLE message_read = nullptr;
    HANDLE message_write = nullptr;
    if (!CreatePipe(&message_read, &message_write, nullptr, 1 << 16)) {
        return last_failure();
    }
    state->messages.reset(message_read);
    const win32::OwnedHandle messages_end(message_write);
    // Inheritable just for this start: the program starts its processes from one thread.
    SetHandleInformation(requests_end.get(), HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
    SetHandleInformation(messages_end.get(), HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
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
    // The job caps what it commits, as the POSIX address-space cap does; the worker itself
    // is told of no cap.
    state->job = std::make_unique<Job>(memory_cap);
    if (!*state->job) {
        return last_failure();
    }
    const std::string program = this_program();
    std::wstring command_line;
    append_argument(command_line, win32::wide(program));
    const std::wstring environment = environment_with(
        {{win32::wide(worker_mode_variable), win32::wide(worker_mode_value(number, 0))}});
    PROCESS_INFORMATION started{};
    if (!start_in_job(native_notation(program), command_line, &environment,
                      {requests_end.get(), messages_end.get(), errors.get()}, *state->job,
                      started)) {
        return last_failure();
    }
    state->process.reset(started.hProcess);
    return std::unique_ptr<WorkerProcess>(new WorkerProcess(std::move(state)));
}

WorkerProcess::WorkerProcess(std::unique_ptr<State> state) : state_(std::move(state)) {}

WorkerProcess::~WorkerProcess() = default;

bool WorkerProcess::send(std::string_view bytes) {
    return write_all(state_->requests.get(), bytes);
}

std::size_t WorkerProcess::receive(char* into, std::size_t size) {
    return read_some(state_->messages.get(), into, size);
}

void WorkerProcess::kill() {
    state_->job->terminate();
}

WorkerEnd WorkerProcess::wait() {
    WaitForSingleObject(state_->process.get(), INFINITE);
    DWORD code = 0;
    GetExitCodeProcess(state_->process.get(), &code);
    if (code >= 0xC0000000) {
        char exception[16];
        std::snprintf(exception, sizeof exception, "0x%08lX", static_cast<unsigned long>(code));
        return {std::nullopt, std::string("the worker making it ended by exception ") + exception};
    }
    return {static_cast<unsigned long>(code), {}};
}

namespace {

// In a worker: the channel to its parent.
HANDLE from_parent = nullptr;
HANDLE to_parent = nullptr;

// A handle of this process's own, inherited by none of the processes it starts; nor is the
// original, until it closes.
HANDLE private_copy(HANDLE handle) {
    SetHandleInformation(handle, HANDLE_FLAG_INHERIT, 0);
    HANDLE copy = nullptr;
    if (!DuplicateHandle(GetCurrentProcess(), handle, GetCurrentProcess(), &copy, 0, FALSE,
                         DUPLICATE_SAME_ACCESS)) {
        return nullptr;
    }
    return copy;
}

// In a worker: the parent ends it through its job, and decides alone about console events.
BOOL WINAPI ignore_console_event(DWORD) {
    return TRUE;
}

}  // namespace

void become_worker() {
    from_parent = private_copy(GetStdHandle(STD_INPUT_HANDLE));
    to_parent = private_copy(GetStdHandle(STD_OUTPUT_HANDLE));
    // The C runtime's descriptors 0 and 1 and the standard handles go to the null device:
    // nothing the worker prints reaches the channel.
    if (const int null = _open("NUL", _O_RDWR | _O_BINARY); null >= 0) {
        _dup2(null, 0);
        _dup2(null, 1);
        _close(null);
        SetStdHandle(STD_INPUT_HANDLE, reinterpret_cast<HANDLE>(_get_osfhandle(0)));
        SetStdHandle(STD_OUTPUT_HANDLE, reinterpret_cast<HANDLE>(_get_osfhandle(1)));
    }
    _wputenv_s(win32::wide(worker_mode_variable).c_str(), L"");
    SetConsoleCtrlHandler(ignore_console_event, TRUE);
}

std::size_t read_from_parent(char* into, std::size_t size) {
    return read_some(from_parent, into, size);
}

bool write_to_parent(std::string_view bytes) {
    return write_all(to_parent, bytes);
}

void end_worker() {
    // A browser kept for the worker's requests ends with it.
    finish_piped_children();
    // The parent's objects are the parent's to clean up.
    std::_Exit(0);
}

void end_worker_at_once() {
    // What it started is in jobs of its own, which end as their handles close with it.
    std::_Exit(worker_frames::failure_status);
}

}  // namespace platform::worker_process
