#pragma once

// What platform's process files share: the running children and workers an interrupt reaches.

#ifdef _WIN32

#include <array>
#include <cstdint>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/win32.h"

namespace platform {

// The jobs of running children and workers, which an interrupt ends: a job takes a process
// with everything it starts.
extern std::mutex tracked_mutex;
extern std::vector<HANDLE> tracked_jobs;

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
void append_argument(std::wstring& line, const std::wstring& argument);

// A path as the system and the programs it starts write it, with backslashes.
std::wstring native_notation(const std::string& path);

win32::OwnedHandle inheritable_null_device(DWORD access);

// Starts `command_line` suspended with `standard` as its input, output and error, puts it in
// `job`, then lets it run, so nothing it starts escapes the job. It gets a process group of its
// own: console events reach this program, which ends the job. Without `descriptors`, the handles
// it inherits are made inheritable just for its start, and the program starts its processes
// from one thread; with them, they become its C runtime's descriptors 3 on and it inherits
// these and `standard` alone.
bool start_in_job(const std::wstring& program, std::wstring command_line,
                  const std::wstring* environment, const std::array<HANDLE, 3>& standard,
                  const Job& job, PROCESS_INFORMATION& started,
                  const std::vector<HANDLE>* descriptors = nullptr);

// This program's environment with each of `settings` (a name and its value) in place of the
// variable of that name, in any letter case, or added.
std::wstring environment_with(const std::vector<std::pair<std::wstring, std::wstring>>& settings);

// At a worker's end: every piped child finishes, then goes with its job.
void finish_piped_children();

}  // namespace platform

#else

#include <spawn.h>
#include <sys/types.h>

#include <array>
#include <atomic>

namespace platform {

// Starts `attributes` for a child in a process group of its own (terminal signals reach this
// program alone, which passes them on), with no signal blocked and the interrupts and SIGPIPE
// at their defaults.
void init_child_attributes(posix_spawnattr_t& attributes);

// What an interrupt must reach, as plain atomics the signal handler may read: a negative
// value is a child's process group, killed at once; a positive one a worker process, asked
// to stop; 0 marks a free slot.
extern std::array<std::atomic<pid_t>, 512> tracked;

// A full table only costs the passing on of interrupts.
std::atomic<pid_t>* take_slot(pid_t id);

// At a worker's end: every piped child finishes, then goes.
void finish_piped_children();

}  // namespace platform

#endif
