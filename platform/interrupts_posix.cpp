// Interrupts, end requests and broken pipes, over POSIX signals.
#include "platform/interrupts.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <thread>

#include "platform/running_processes.h"

namespace platform {

namespace {

std::atomic<bool> interrupt_received{false};

void on_interrupt(int) {
    interrupt_received.store(true);
    for (auto& entry : tracked) {
        if (const pid_t id = entry.load(); id != 0) {
            ::kill(id, id < 0 ? SIGKILL : SIGTERM);
        }
    }
}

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

}  // namespace platform
