/*
 * Creates uniquely named private entries and holds files by an flock on an open descriptor. Names
 * come from name_template, whose placeholder the C library fills in while creating the entry, so
 * there is no gap between choosing a name and owning it. A HeldFile made by create can be appended
 * to and read, while one from take is open for reading only. The lock lives as long as the
 * descriptor, and the identity stored beside it is read from that descriptor, not from the path.
 */
#include "platform/temporary_storage.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <system_error>
#include <utility>
#include <vector>

#include "platform/run_record.h"
#include "platform/temp_dir.h"

namespace platform {

namespace {

// Returns a writable, zero-terminated buffer because the library calls write the drawn name over
// the six X's. For "/tmp", "orvane_" and no suffix it holds "/tmp/orvane_XXXXXX"; an empty
// directory adds no slash, so the name stays relative.
std::vector<char> name_template(const std::string& directory, std::string_view prefix,
                                std::string_view suffix) {
    std::string name = directory;
    if (!name.empty() && name.back() != '/') {
        name += '/';
    }
    name.append(prefix).append("XXXXXX").append(suffix);
    std::vector<char> buffer(name.begin(), name.end());
    buffer.push_back('\0');
    return buffer;
}

// Reads errno, so it must come right after the failed call, before another call can change it.
Failure last_error() {
    return system_failure(std::error_code(errno, std::generic_category()));
}

// The random part mkdtemp and mkstemps draw: six letters or digits.
constexpr std::size_t random_length = 6;

bool is_letter_or_digit(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// An inode number is unique only within its file system, so the device goes with it.
FileIdentity identity_of(const struct stat& info) {
    return {static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino)};
}

}  // namespace

Result<std::string> create_private_directory(const std::string& directory,
                                             std::string_view prefix) {
    std::vector<char> name = name_template(directory, prefix, {});
    // mkdtemp draws a name that is not taken and creates the directory with mode 0700.
    if (::mkdtemp(name.data()) == nullptr) {
        return last_error();
    }
    return std::string(name.data());
}

Result<std::string> create_extraction_directory() {
    const auto temp = system_temp_dir();
    if (!temp) {
        return temp.reason();
    }
    auto created = create_private_directory(*temp, extraction_directory_prefix);
    if (created) {
        // Recorded only after the directory exists, since the record names the entry together with
        // its identity.
        record_run_entry(*created);
    }
    return created;
}

Result<std::string> create_private_file(const std::string& directory, std::string_view prefix,
                                        std::string_view suffix) {
    std::vector<char> name = name_template(directory, prefix, suffix);
    // mkstemps creates the file exclusively with mode 0600.
    const int fd = ::mkstemps(name.data(), static_cast<int>(suffix.size()));
    if (fd < 0) {
        return last_error();
    }
    ::close(fd);
    return std::string(name.data());
}

bool is_random_part(std::string_view part) {
    // The length is tested as well because all_of accepts an empty string.
    return part.size() == random_length &&
           std::all_of(part.begin(), part.end(), is_letter_or_digit);
}

Result<HeldFile> HeldFile::create(const std::string& directory, std::string_view prefix,
                                  std::string_view suffix) {
    std::vector<char> name = name_template(directory, prefix, suffix);
    // Created 0600; the lock is taken before anything is written, and a file that holds
    // nothing proves nothing to whoever finds it meanwhile.
    const int fd = ::mkostemps(name.data(), static_cast<int>(suffix.size()), O_APPEND | O_CLOEXEC);
    if (fd < 0) {
        return last_error();
    }
    struct stat info {};
    // This lock waits, unlike the one in take: another process may hold the new file for a moment
    // while it looks at it.
    if (::flock(fd, LOCK_EX) != 0 || ::fstat(fd, &info) != 0) {
        // Captured before unlink and close, either of which may overwrite errno.
        const Failure failure = last_error();
        ::unlink(name.data());
        ::close(fd);
        return failure;
    }
    return HeldFile(std::string(name.data()), fd, identity_of(info));
}

std::optional<HeldFile> HeldFile::take(const std::string& path) {
    // O_NOFOLLOW makes a link fail to open, and O_NONBLOCK keeps a named pipe with no writer from
    // blocking the call.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return std::nullopt;
    }
    struct stat info {};
    // The checks run on the open descriptor, so they describe the very file that is then locked,
    // even if the path changes meanwhile. LOCK_NB gives up at once when another process holds it.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != ::geteuid() ||
        ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return std::nullopt;
    }
    return HeldFile(path, fd, identity_of(info));
}

void HeldFile::close() {
    // The handle is swapped for no_handle as it is closed, so the destructor does nothing after
    // remove or a move, and cannot close a descriptor number that has since been reused.
    if (handle_ != no_handle) {
        ::close(static_cast<int>(std::exchange(handle_, no_handle)));
    }
}

Result<> HeldFile::append(std::string_view bytes) const {
    while (!bytes.empty()) {
        const ssize_t written = ::write(static_cast<int>(handle_), bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            return last_error();
        }
        // A write may take only part of the bytes, and the loop goes on with the rest. After a
        // failure, the part already written stays in the file.
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return {};
}

Result<std::string> HeldFile::read_all() const {
    std::string text;
    char buffer[4096];
    for (off_t offset = 0;;) {
        // pread works from its own offset, so each call reads from the beginning and leaves the
        // descriptor's position alone.
        const ssize_t got = ::pread(static_cast<int>(handle_), buffer, sizeof buffer, offset);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            return last_error();
        }
        if (got == 0) {
            return text;
        }
        text.append(buffer, static_cast<std::size_t>(got));
        offset += got;
    }
}

void HeldFile::remove() {
    ::unlink(path_.c_str());
    // Let go only after the name is gone, so no other process can take the file by its path in
    // between.
    close();
}

std::optional<OwnEntry> own_entry(const std::string& path) {
    struct stat info {};
    // lstat describes a link itself, which is neither a directory nor a regular file, so links
    // give nullopt.
    if (::lstat(path.c_str(), &info) != 0 || info.st_uid != ::geteuid() ||
        !(S_ISDIR(info.st_mode) || S_ISREG(info.st_mode))) {
        return std::nullopt;
    }
    return OwnEntry{identity_of(info), S_ISDIR(info.st_mode)};
}

}  // namespace platform
