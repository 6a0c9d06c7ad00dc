/*
 * Sets up test conditions through POSIX calls: file modes, links, resource limits, leases, signals
 * and a redirected standard error. The classes change some state in the constructor, remember what
 * was there, and put it back in the destructor. A flag or descriptor records whether the change
 * took hold, so that a refused one is not undone. Limits, signal dispositions and standard error
 * belong to the whole process, so overlapping objects of one kind must end in reverse order of
 * their making.
 */
#include "platform/test_support.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <vector>

#include "platform/files.h"

namespace platform::test_support {

std::string wine_version() {
    return {};
}

bool make_symbolic_link(const std::string& target, const std::string& link) {
    return ::symlink(target.c_str(), link.c_str()) == 0;
}

NoAccess::NoAccess(const std::string& path) : path_(path) {
    struct stat status {};
    if (::lstat(path.c_str(), &status) == 0) {
        // Keeps the permission, set-id and sticky bits and drops the file type: 0100644 becomes
        // 0644, a value chmod can take back.
        saved_mode_ = status.st_mode & 07777;
        taken_ = ::chmod(path.c_str(), 0) == 0;
    }
}

NoAccess::~NoAccess() {
    if (taken_) {
        ::chmod(path_.c_str(), static_cast<mode_t>(saved_mode_));
    }
}

bool only_the_user_may_use(const std::string& path) {
    struct stat status {};
    // Being lstat, it sees a link as a link, which fails the folder test. The mode must match
    // exactly, so 0750 and 01700 both fail.
    return ::lstat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode) &&
           (status.st_mode & 07777) == 0700;
}

void set_environment(const std::string& name, const std::string& value) {
    ::setenv(name.c_str(), value.c_str(), 1);
}

bool unpack_zip(const std::string& archive, const std::string& folder) {
    const pid_t child = ::fork();
    // In the child, execl returns only when it fails. _exit then ends it without running the
    // parent's exit handlers or flushing its copied buffers, and 127 reaches the parent as a
    // failure.
    if (child == 0) {
        ::execl("/usr/bin/unzip", "unzip", "-q", archive.c_str(), "-d", folder.c_str(),
                static_cast<char*>(nullptr));
        ::_exit(127);
    }
    int status = 0;
    // A failed fork gives -1 and stops at the first test. A child ended by a signal has no exit
    // status and counts as failure.
    return child > 0 && ::waitpid(child, &status, 0) == child && WIFEXITED(status) &&
           WEXITSTATUS(status) == 0;
}

bool make_named_pipe(const std::string& path) {
    return ::mkfifo(path.c_str(), 0600) == 0;
}

bool make_older(const std::string& path, long seconds) {
    const timespec then{std::time(nullptr) - seconds, 0};
    const timespec times[2] = {then, then};
    return ::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW) == 0;
}

namespace {

// Lowers the soft limit of `resource`, keeping the old one in `saved`; false when refused.
bool lower_soft_limit(int resource, std::uint64_t limit, std::uint64_t& saved) {
    rlimit current{};
    if (::getrlimit(resource, &current) != 0) {
        return false;
    }
    saved = current.rlim_cur;
    // Only the soft limit moves. With soft 1024, hard 4096 and a limit of 64, the result is 64 and
    // 4096; the untouched hard limit is what lets an ordinary user go back to 1024.
    current.rlim_cur = static_cast<rlim_t>(limit);
    return ::setrlimit(resource, &current) == 0;
}

void restore_soft_limit(int resource, std::uint64_t saved) {
    // Read afresh, so that the hard limit in force now is written back unchanged.
    rlimit current{};
    if (::getrlimit(resource, &current) == 0) {
        current.rlim_cur = static_cast<rlim_t>(saved);
        ::setrlimit(resource, &current);
    }
}

}  // namespace

// Depends on saved_ being declared before lowered_ in the class: its default of 0 is set first and
// then overwritten by the call. In the opposite order the default would wipe out the saved limit.
DescriptorLimit::DescriptorLimit(std::uint64_t limit)
    : lowered_(lower_soft_limit(RLIMIT_NOFILE, limit, saved_)) {}

DescriptorLimit::~DescriptorLimit() {
    if (lowered_) {
        restore_soft_limit(RLIMIT_NOFILE, saved_);
    }
}

FileSizeLimit::FileSizeLimit(std::uint64_t bytes)
    : lowered_(lower_soft_limit(RLIMIT_FSIZE, bytes, saved_)),
      previous_(::signal(SIGXFSZ, SIG_IGN)) {}

// The limit goes back before the signal does; the other way round, a write in between could still
// raise SIGXFSZ with its old effect.
FileSizeLimit::~FileSizeLimit() {
    if (lowered_) {
        restore_soft_limit(RLIMIT_FSIZE, saved_);
    }
    ::signal(SIGXFSZ, previous_);
}

FileLease::FileLease(const std::string& path)
    : descriptor_(::open(path.c_str(), O_RDONLY | O_CLOEXEC)),
      // The break of the lease is announced by SIGIO, which would end the test.
      previous_(::signal(SIGIO, SIG_IGN)) {
#ifdef F_SETLEASE
    // A write lease is granted only while nobody else has the file open. Where F_SETLEASE does not
    // exist, held() stays false.
    held_ = descriptor_ >= 0 && ::fcntl(descriptor_, F_SETLEASE, F_WRLCK) == 0;
#endif
}

FileLease::~FileLease() {
    if (descriptor_ >= 0) {
#ifdef F_SETLEASE
        ::fcntl(descriptor_, F_SETLEASE, F_UNLCK);
#endif
        ::close(descriptor_);
    }
    ::signal(SIGIO, previous_);
}

void send_signal(std::int64_t process_id, Signal signal) {
    // Kill is the last case, reached when no other matches. The process number must be positive,
    // since kill takes zero and negative numbers as process groups.
    const int number = signal == Signal::Interrupt   ? SIGINT
                       : signal == Signal::Terminate ? SIGTERM
                       : signal == Signal::HangUp    ? SIGHUP
                       : signal == Signal::Stop      ? SIGSTOP
                       : signal == Signal::Continue  ? SIGCONT
                                                     : SIGKILL;
    ::kill(static_cast<pid_t>(process_id), number);
}

void interrupt_this_process() {
    ::kill(::getpid(), SIGINT);
}

StandardErrorCapture::StandardErrorCapture() {
    const char* directory = std::getenv("TMPDIR");
    std::string pattern =
        std::string(directory != nullptr && *directory != '\0' ? directory : "/tmp") +
        "/orvane-stderr-XXXXXX";
    // mkstemp writes the chosen name over the X's, so it needs a writable, null-terminated buffer.
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    capture_ = ::mkstemp(name.data());
    if (capture_ < 0) {
        return;
    }
    path_ = name.data();
    // Text still buffered belongs to the time before the capture and must go to the old target.
    std::fflush(stderr);
    saved_ = ::dup(STDERR_FILENO);
    ::dup2(capture_, STDERR_FILENO);
}

StandardErrorCapture::~StandardErrorCapture() {
    restore();
    if (capture_ >= 0) {
        ::close(capture_);
        ::unlink(path_.c_str());
    }
}

std::string StandardErrorCapture::text() {
    restore();
    // Read by path, because capture_ shares its file offset with the redirected standard error and
    // so stands behind the written text.
    const auto content = platform::read_file(path_);
    return content ? *content : std::string();
}

void StandardErrorCapture::restore() {
    if (saved_ >= 0) {
        // Pushes buffered text into the capture file while descriptor 2 still leads there.
        std::fflush(stderr);
        ::dup2(saved_, STDERR_FILENO);
        ::close(saved_);
        // Makes restore harmless when the destructor calls it again after text().
        saved_ = -1;
    }
}

}  // namespace platform::test_support
