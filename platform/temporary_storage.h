#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "base/result.h"
#include "platform/files.h"

// Uniquely named entries in a directory (the system temporary directory, mostly; "" is the
// working directory): the name is `prefix`, a random part the system draws until it is
// free, then `suffix`.
namespace platform {

// A new directory readable only by the user; its path.
Result<std::string> create_private_directory(const std::string& directory, std::string_view prefix);

// A new extraction directory: "orvane_" and a random part directly in the system temporary
// directory, readable only by the user, and recorded as this run's (run_record.h), so that the
// next start removes it when this run is killed or crashes. Its path.
Result<std::string> create_extraction_directory();

// A new, exclusively created empty file readable and writable only by the user; its path.
Result<std::string> create_private_file(const std::string& directory, std::string_view prefix,
                                        std::string_view suffix);

// Whether `part` has the form of the random part these functions draw.
bool is_random_part(std::string_view part);

// A file this process holds open: no other process can take it meanwhile (an exclusive lock
// on POSIX systems, which the processes it forks share; a handle shared with no one on
// Windows), and the system lets go when the process ends, however it ends.
class HeldFile {
public:
    // A new private file, named as above, held from the moment it exists.
    static Result<HeldFile> create(const std::string& directory, std::string_view prefix,
                                   std::string_view suffix);
    // The regular file of this user at `path` (a link is not followed), once no process
    // holds it; nullopt while one does, or when there is no such file.
    static std::optional<HeldFile> take(const std::string& path);

    HeldFile(HeldFile&& other) noexcept
        : path_(std::move(other.path_)),
          handle_(std::exchange(other.handle_, no_handle)),
          identity_(other.identity_) {}
    HeldFile& operator=(HeldFile&& other) noexcept {
        if (this != &other) {
            close();
            path_ = std::move(other.path_);
            handle_ = std::exchange(other.handle_, no_handle);
            identity_ = other.identity_;
        }
        return *this;
    }
    HeldFile(const HeldFile&) = delete;
    HeldFile& operator=(const HeldFile&) = delete;
    ~HeldFile() { close(); }

    const std::string& path() const { return path_; }
    const FileIdentity& identity() const { return identity_; }

    Result<> append(std::string_view bytes) const;
    Result<std::string> read_all() const;
    // Removes the file and lets go of it.
    void remove();

private:
    HeldFile(std::string path, std::intptr_t handle, FileIdentity identity)
        : path_(std::move(path)), handle_(handle), identity_(identity) {}
    void close();

    // Neither a descriptor nor a HANDLE (INVALID_HANDLE_VALUE).
    static constexpr std::intptr_t no_handle = -1;
    std::string path_;
    std::intptr_t handle_ = no_handle;  // the descriptor; on Windows the HANDLE
    FileIdentity identity_;
};

// What stands at `path`, a link not followed, when it is a directory or a regular file of
// this user.
struct OwnEntry {
    FileIdentity identity;
    bool directory = false;
};
std::optional<OwnEntry> own_entry(const std::string& path);

}  // namespace platform
