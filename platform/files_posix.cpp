/*
 * Carries out the file operations with POSIX calls and turns a failed call's errno into the
 * failure that the Result carries. Functions that take a path let the kernel resolve it anew at
 * each call, while OpenFile and OpenDirectory work on a descriptor they own and so stay with the
 * same object when its path is renamed. Writes by descriptor, to standard output and through
 * OpenFile share one loop that copes with short and interrupted writes. remove_tree takes its
 * listings from directory_names and keeps its own stack.
 */
#include "platform/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace platform {

namespace {

// Has to run right after the failed call, since a later library call may overwrite errno. In the
// generic category errno values equal those of std::errc, which the error tests below compare
// with.
Failure last_error() {
    return system_failure(std::error_code(errno, std::generic_category()));
}

// SymbolicLink can come out only for a mode from lstat, because stat reports on the target.
// Sockets, pipes and devices are Other.
FileType type_of(mode_t mode) {
    return S_ISREG(mode)   ? FileType::RegularFile
           : S_ISDIR(mode) ? FileType::Directory
           : S_ISLNK(mode) ? FileType::SymbolicLink
                           : FileType::Other;
}

// The kernel may take fewer bytes than offered: of 10 bytes with 4 taken, the view shrinks to 6
// and goes round again. An empty view succeeds without a write, and after a failure the earlier
// pieces stay written.
Result<> write_all_to(int descriptor, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(descriptor, bytes.data(), bytes.size());
        if (written < 0) {
            // A signal came before any byte was taken, so the same view is offered again.
            if (errno == EINTR) {
                continue;
            }
            return last_error();
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return {};
}

}  // namespace

Result<FileType> file_type(const std::string& path, Links links) {
    struct stat status {};
    // A dangling link fails under Follow, as stat looks for its target, but is a SymbolicLink
    // under DoNotFollow.
    const int result =
        links == Links::Follow ? ::stat(path.c_str(), &status) : ::lstat(path.c_str(), &status);
    if (result != 0) {
        return last_error();
    }
    return type_of(status.st_mode);
}

// Permission errors are left out, because something may stand there that the user cannot see.
bool means_nothing_at_path(std::error_code error) {
    return error == std::errc::no_such_file_or_directory || error == std::errc::not_a_directory ||
           error == std::errc::too_many_symbolic_link_levels ||
           error == std::errc::filename_too_long;
}

bool lacks_permission(std::error_code error) {
    return error == std::errc::permission_denied || error == std::errc::operation_not_permitted;
}

std::string error_text(std::error_code error) {
    return error.message();
}

Result<std::uint64_t> file_size(const std::string& path) {
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) {
        return last_error();
    }
    return static_cast<std::uint64_t>(status.st_size);
}

Result<FileIdentity> file_identity(const std::string& path) {
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) {
        return last_error();
    }
    // Inode numbers repeat across file systems, so the device is needed too. Hard links to one
    // file compare equal.
    return FileIdentity{static_cast<std::uint64_t>(status.st_dev),
                        static_cast<std::uint64_t>(status.st_ino)};
}

bool is_executable_file(const std::string& path) {
    struct stat status {};
    // The regular-file test is needed because X_OK also succeeds for a directory, where it means
    // the right to search.
    return ::stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode) &&
           ::access(path.c_str(), X_OK) == 0;
}

Result<std::string> real_path(const std::string& path) {
    // Given no buffer, realpath allocates one with malloc, hence std::free as the handle's closer.
    const Handle<std::free, char> resolved(::realpath(path.c_str(), nullptr));
    if (!resolved) {
        return last_error();
    }
    return std::string(resolved.get());
}

Result<std::string> working_directory() {
    std::string buffer(4096, '\0');
    // ERANGE means the buffer is too small, so it doubles from 4096 to 8192 and on; another error
    // ends the search.
    while (::getcwd(buffer.data(), buffer.size()) == nullptr) {
        if (errno != ERANGE) {
            return last_error();
        }
        buffer.resize(buffer.size() * 2);
    }
    // Cuts off the zeros that fill the buffer behind the path.
    buffer.resize(std::char_traits<char>::length(buffer.c_str()));
    return buffer;
}

// The names form one chain, each adding a separator: "/tmp" with "a" and "bcd" is 4 + 2 + 4 = 10,
// the length of "/tmp/a/bcd".
PathLength path_length(const std::string& directory, const std::vector<std::string>& names) {
    std::size_t length = directory.size();
    for (const auto& name : names) {
        length += 1 + name.size();
    }
    return {length, PATH_MAX, PathUnit::Bytes};
}

Result<> make_directory(const std::string& path, Access access) {
    // The umask still takes bits away: 0777 under 022 becomes 0755. 0700 shuts out group and
    // others under any umask.
    if (::mkdir(path.c_str(), access == Access::Private ? 0700 : 0777) != 0) {
        return last_error();
    }
    return {};
}

Result<FreeSpace> free_space(const std::string& path) {
    struct statvfs info {};
    if (::statvfs(path.c_str(), &info) != 0) {
        return last_error();
    }
    // A unit of zero would make the product below zero and look like a full disk.
    if (info.f_frsize == 0) {
        return system_failure(std::make_error_code(std::errc::not_supported));
    }
    return FreeSpace{static_cast<std::uint64_t>(info.f_bavail) * info.f_frsize, info.f_frsize};
}

Result<> remove_file(const std::string& path) {
    if (::unlink(path.c_str()) != 0) {
        return last_error();
    }
    return {};
}

// A directory is met twice. The first time it is marked listed and its entries are pushed above
// it; once those are popped it surfaces again and rmdir finds it empty. For "a" holding "b" the
// order is list a, unlink a/b, rmdir a.
void remove_tree(const std::string& root, OnFailure on_failure) {
    struct Pending {
        std::string path;
        bool listed = false;
    };
    std::vector<Pending> stack{{root}};
    while (!stack.empty()) {
        struct stat info {};
        // lstat keeps a link to a directory out of this branch, so unlink removes the link alone.
        // A failed lstat also falls through to unlink, whose errno then decides.
        if (!stack.back().listed && ::lstat(stack.back().path.c_str(), &info) == 0 &&
            S_ISDIR(info.st_mode)) {
            stack.back().listed = true;
            // A copy, because push_back may move the stack's elements while the path is still in
            // use.
            const std::string parent = stack.back().path;
            const auto names = directory_names(parent);
            if (!names && on_failure == OnFailure::Stop) {
                return;
            }
            // Under Continue an unlistable directory counts as having no entries; rmdir is still
            // tried when it surfaces.
            for (const auto& name : names ? *names : std::vector<std::string>{}) {
                stack.push_back({parent + '/' + name});
            }
            continue;
        }
        const Pending entry = std::move(stack.back());
        stack.pop_back();
        const int result =
            entry.listed ? ::rmdir(entry.path.c_str()) : ::unlink(entry.path.c_str());
        if (result != 0 && errno != ENOENT && on_failure == OnFailure::Stop) {
            return;
        }
    }
}

Result<std::string> read_file(const std::string& path) {
    const Descriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!file) {
        return last_error();
    }
    // Reading goes on until a count of 0 rather than to a size asked beforehand, so a file that
    // grows or reports size 0 comes out whole.
    std::string content;
    char buffer[65536];
    while (true) {
        const ssize_t count = ::read(file.get(), buffer, sizeof buffer);
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count < 0) {
            return last_error();
        }
        if (count == 0) {
            return content;
        }
        content.append(buffer, static_cast<std::size_t>(count));
    }
}

std::FILE* open_stream_for_reading(const std::string& path) {
    return std::fopen(path.c_str(), "rb");
}

Result<> write_standard_output(std::string_view bytes) {
    return write_all_to(STDOUT_FILENO, bytes);
}

Result<> write_all(int descriptor, const char* data, std::size_t size) {
    return write_all_to(descriptor, std::string_view(data, size));
}

bool close_descriptor(int descriptor) {
    return ::close(descriptor) == 0;
}

Result<OpenFile> OpenFile::create(const std::string& path, Creation creation) {
    // O_EXCL makes the existence test and the creation one step, and refuses a symbolic link at
    // the name.
    const int flags =
        O_WRONLY | O_CREAT | O_CLOEXEC | (creation == Creation::New ? O_EXCL : O_TRUNC);
    const int descriptor = ::open(path.c_str(), flags, 0666);
    if (descriptor < 0) {
        return last_error();
    }
    return OpenFile(descriptor);
}

Result<OpenFile> OpenFile::open_for_reading(const std::string& path) {
    // O_NONBLOCK stays in force after opening: reading an empty pipe that still has a writer fails
    // instead of waiting.
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (descriptor < 0) {
        return last_error();
    }
    return OpenFile(descriptor);
}

Result<OpenFile::Status> OpenFile::status() const {
    struct stat info {};
    if (::fstat(descriptor_.get(), &info) != 0) {
        return last_error();
    }
    return Status{type_of(info.st_mode), static_cast<std::uint64_t>(info.st_size)};
}

// pread takes its own offset and leaves the shared position alone. After a failure `out` has the
// full length but only part of the content.
Result<> OpenFile::read_at(std::uint64_t offset, std::size_t length, std::string& out) const {
    out.resize(length);
    std::size_t done = 0;
    while (done < length) {
        const ssize_t n = ::pread(descriptor_.get(), out.data() + done, length - done,
                                  static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            return last_error();
        }
        // The file ended early, which sets no errno. Asking for 10 bytes at offset 95 of a
        // 100-byte file gets 5, then 0, and fails here.
        if (n == 0) {
            return system_failure(std::make_error_code(std::errc::io_error));
        }
        done += static_cast<std::size_t>(n);
    }
    return {};
}

// Fewer bytes than asked for is normal, so a caller repeats until 0; a `size` of 0 gives 0 as
// well.
Result<std::size_t> OpenFile::read(char* buffer, std::size_t size) const {
    while (true) {
        const ssize_t count = ::read(descriptor_.get(), buffer, size);
        if (count >= 0) {
            return static_cast<std::size_t>(count);
        }
        if (errno != EINTR) {
            return last_error();
        }
    }
}

Result<> OpenFile::write_all(const char* data, std::size_t size) const {
    return platform::write_all(descriptor_.get(), data, size);
}

Result<> OpenFile::truncate() const {
    // ftruncate leaves the position where it was, so without the seek the next write would leave a
    // gap of zeros before it.
    if (::ftruncate(descriptor_.get(), 0) != 0 || ::lseek(descriptor_.get(), 0, SEEK_SET) != 0) {
        return last_error();
    }
    return {};
}

Result<> OpenFile::close() {
    // Released first, so that the destructor does not close the same number again, even when this
    // close fails.
    if (::close(descriptor_.release()) != 0) {
        return last_error();
    }
    return {};
}

Result<int> OpenFile::duplicate_descriptor() const {
    const int copy = ::dup(descriptor_.get());
    if (copy < 0) {
        return last_error();
    }
    return copy;
}

Result<OpenDirectory> OpenDirectory::open(const std::string& path) {
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (descriptor < 0) {
        return last_error();
    }
    return OpenDirectory(descriptor);
}

Result<OpenDirectory> OpenDirectory::open_subdirectory(const std::string& name) const {
    // O_NOFOLLOW guards only the last component, so `name` has to be a single one.
    const int descriptor =
        ::openat(descriptor_.get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (descriptor < 0) {
        return last_error();
    }
    return OpenDirectory(descriptor);
}

Result<> OpenDirectory::make_subdirectory(const std::string& name) const {
    if (::mkdirat(descriptor_.get(), name.c_str(), 0777) != 0) {
        return last_error();
    }
    return {};
}

Result<> OpenDirectory::remove_subdirectory(const std::string& name) const {
    // AT_REMOVEDIR turns unlinkat into rmdir: a file or a directory with entries fails.
    if (::unlinkat(descriptor_.get(), name.c_str(), AT_REMOVEDIR) != 0) {
        return last_error();
    }
    return {};
}

Result<OpenFile> OpenDirectory::create_file(const std::string& name) const {
    const int descriptor = ::openat(descriptor_.get(), name.c_str(),
                                    O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (descriptor < 0) {
        return last_error();
    }
    return OpenFile(descriptor);
}

}  // namespace platform
