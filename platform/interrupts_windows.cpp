// Interrupts and end requests, over the console's events.
#include "platform/interrupts.h"

#include <atomic>

#include "platform/running_processes.h"
#include "platform/win32.h"

namespace platform {

namespace {

std::atomic<bool> interrupt_received{false};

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

}  // namespace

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

}  // namespace platform
