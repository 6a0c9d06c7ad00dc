#pragma once

#include <cstdint>
#include <string>

// What the tests ask of the system to set up their fixtures: special files, limits,
// signals and a captured standard error. Linked by the tests only.
namespace platform::test_support {

// The version of Wine the tests run under; empty on a real system. Wine lacks some of what
// Windows has, and the cases that need it are skipped there.
std::string wine_version();

// A symbolic link at `link` holding `target` as given: a relative target stays relative.
bool make_symbolic_link(const std::string& target, const std::string& link);

// Whether the user alone may use the folder at `path`: its mode is 0700 on POSIX systems; on
// Windows its access list is its own, not inherited, and grants the user alone.
bool only_the_user_may_use(const std::string& path);

// Takes every right to the file or folder at `path` from everyone while it lives, then gives
// the old ones back: its mode is 0 meanwhile on POSIX systems, its access list empty on Windows.
class NoAccess {
public:
    explicit NoAccess(const std::string& path);
    ~NoAccess();
    NoAccess(const NoAccess&) = delete;
    NoAccess& operator=(const NoAccess&) = delete;

    bool taken() const { return taken_; }

private:
    std::string path_;
    bool taken_ = false;
    void* saved_ = nullptr;  // Windows: the security descriptor it had
    unsigned saved_mode_ = 0;
};

// Sets the environment variable `name` to `value`, a native path's bytes (UTF-8 on Windows,
// where the toolkit would take them in the ANSI code page), for the system's own calls, the C
// library and child processes alike.
void set_environment(const std::string& name, const std::string& value);

#ifdef _WIN32
// Whether the process `process_id` has ended, or ends within half a minute.
bool process_ends(std::int64_t process_id);

// A junction (a mount point) at `junction`, a folder made for it, that leads to the folder
// `target`.
bool make_junction(const std::string& target, const std::string& junction);
#endif

// Unpacks the ZIP archive at `archive` into the folder `folder`: through the unzip program on
// POSIX systems, through libzip on Windows, which has no such program.
bool unpack_zip(const std::string& archive, const std::string& folder);

#ifdef _WIN32
// Holds the file or folder at `path` open without sharing while it lives, as another program
// may: nothing else can open it meanwhile.
class ExclusiveHold {
public:
    explicit ExclusiveHold(const std::string& path);
    ~ExclusiveHold();
    ExclusiveHold(const ExclusiveHold&) = delete;
    ExclusiveHold& operator=(const ExclusiveHold&) = delete;

    bool held() const;
    // The system's description of what another opening meets.
    static std::string refusal();

private:
    void* handle_;
};
#else
// Creates a named pipe (FIFO) at `path`.
bool make_named_pipe(const std::string& path);
#endif

// Sets the access and modification times of `path` itself (a link is not followed) to
// `seconds` ago.
bool make_older(const std::string& path, long seconds);

#ifndef _WIN32
// Lowers the soft limit of open descriptors while it lives.
class DescriptorLimit {
public:
    explicit DescriptorLimit(std::uint64_t limit);
    ~DescriptorLimit();
    DescriptorLimit(const DescriptorLimit&) = delete;
    DescriptorLimit& operator=(const DescriptorLimit&) = delete;

private:
    std::uint64_t saved_ = 0;
    bool lowered_ = false;
};

// Stands in for a full disk while it lives: no file of this process or of the children it
// starts meanwhile grows past `bytes`, a write beyond failing with EFBIG (SIGXFSZ ignored).
class FileSizeLimit {
public:
    explicit FileSizeLimit(std::uint64_t bytes);
    ~FileSizeLimit();
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

    bool lowered() const { return lowered_; }

private:
    std::uint64_t saved_ = 0;
    bool lowered_ = false;
    void (*previous_)(int) = nullptr;
};

// A write lease on one file (Linux): until it ends, another process that opens the file waits
// (for the system's lease-break time, 45 s by default).
class FileLease {
public:
    explicit FileLease(const std::string& path);
    ~FileLease();
    FileLease(const FileLease&) = delete;
    FileLease& operator=(const FileLease&) = delete;

    bool held() const { return held_; }

private:
    int descriptor_ = -1;
    bool held_ = false;
    void (*previous_)(int) = nullptr;
};
#endif

enum class Signal { Interrupt, Terminate, HangUp, Kill, Stop, Continue };
// Sends `signal` to the process `process_id`. On Windows every signal but Stop and Continue,
// which do nothing there, terminates it.
void send_signal(std::int64_t process_id, Signal signal);

// Interrupts this process as a terminal's Ctrl-C does: SIGINT, or on Windows a Ctrl-Break
// event to its console process group, of which it must be the leader (as run_child makes it).
void interrupt_this_process();

// Collects what is written to the process's standard error while it lives.
class StandardErrorCapture {
public:
    StandardErrorCapture();
    ~StandardErrorCapture();
    StandardErrorCapture(const StandardErrorCapture&) = delete;
    StandardErrorCapture& operator=(const StandardErrorCapture&) = delete;

    // Everything written so far; the capture ends here.
    std::string text();

private:
    void restore();
    int saved_ = -1;
    int capture_ = -1;
    std::string path_;
};

}  // namespace platform::test_support
