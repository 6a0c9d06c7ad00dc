#include "platform/run_record.h"

#include <algorithm>
#include <charconv>
#include <map>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/files.h"
#include "platform/temp_dir.h"
#include "platform/temporary_storage.h"

namespace platform {

namespace {

constexpr std::string_view record_prefix = "orvane-run-";

// A record's text: its first line "orvane-run DEVICE FILE", then a line "d DEVICE FILE NAME"
// (a directory) or "f DEVICE FILE NAME" (a file) for each entry.
constexpr std::string_view record_heading = "orvane-run";

struct RecordedEntry {
    bool directory = false;
    FileIdentity identity;
    std::string name;
};

struct RecordText {
    FileIdentity own;
    std::vector<RecordedEntry> entries;
};

std::string identity_text(const FileIdentity& identity) {
    return std::to_string(identity.device) + ' ' + std::to_string(identity.file);
}

// The next word of `text`, up to a space or the end.
std::string_view take_word(std::string_view& text) {
    const std::size_t end = std::min(text.find(' '), text.size());
    const std::string_view word = text.substr(0, end);
    text.remove_prefix(std::min(end + 1, text.size()));
    return word;
}

std::optional<std::uint64_t> number(std::string_view word) {
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), value);
    if (error != std::errc{} || word.empty() || end != word.data() + word.size()) {
        return std::nullopt;
    }
    return value;
}

// "DEVICE FILE" at the start of `line`.
std::optional<FileIdentity> take_identity(std::string_view& line) {
    const auto device = number(take_word(line));
    const auto file = number(take_word(line));
    if (!device || !file) {
        return std::nullopt;
    }
    return FileIdentity{*device, *file};
}

// Nothing but a record in the form above. A run killed while it wrote a line leaves that
// line cut off: it proves nothing, the whole lines before it still do.
std::optional<RecordText> parse_record(std::string_view text) {
    RecordText record;
    bool heading = true;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        if (end == std::string_view::npos) {
            break;
        }
        std::string_view line = text.substr(0, end);
        text.remove_prefix(end + 1);
        const std::string_view kind = take_word(line);
        const auto identity = take_identity(line);
        if (!identity) {
            return std::nullopt;
        }
        if (heading) {
            if (kind != record_heading || !line.empty()) {
                return std::nullopt;
            }
            record.own = *identity;
            heading = false;
        } else if ((kind == "d" || kind == "f") && !line.empty()) {
            record.entries.push_back({kind == "d", *identity, std::string(line)});
        } else {
            return std::nullopt;
        }
    }
    if (heading) {
        return std::nullopt;
    }
    return record;
}

// A record whose run was killed before its heading was whole: it names nothing.
bool unwritten_record(std::string_view text) {
    if (text.find('\n') != std::string_view::npos) {
        return false;
    }
    const std::string heading = std::string(record_heading) + ' ';
    if (text.size() <= heading.size()) {
        return heading.starts_with(text);
    }
    return text.starts_with(heading) &&
           text.find_first_not_of("0123456789 ", heading.size()) == std::string_view::npos;
}

// `prefix`, a random part as temporary_storage.h draws it, `suffix`.
bool has_unique_name(std::string_view name, std::string_view prefix, std::string_view suffix) {
    return name.size() > prefix.size() + suffix.size() && name.starts_with(prefix) &&
           name.ends_with(suffix) &&
           is_random_part(name.substr(prefix.size(), name.size() - prefix.size() - suffix.size()));
}

// Only the names a run gives, each for its kind of entry.
bool run_entry_name(const RecordedEntry& entry) {
    return entry.directory ? has_unique_name(entry.name, extraction_directory_prefix, {})
                           : has_unique_name(entry.name, preview_file_prefix, preview_file_suffix);
}

bool is_separator(char c) {
#ifdef _WIN32
    return c == '/' || c == '\\';
#else
    return c == '/';
#endif
}

std::string path_in(const std::string& directory, std::string_view name) {
    std::string path = directory;
    if (!path.empty() && !is_separator(path.back())) {
        path += '/';
    }
    return path.append(name);
}

// Whether the entry still stands at its name as the run made it.
bool still_there(const std::string& directory, const RecordedEntry& entry) {
    const auto found = own_entry(path_in(directory, entry.name));
    return found && found->identity == entry.identity && found->directory == entry.directory;
}

// Whether every entry the record names is gone.
bool nothing_left(const std::string& directory, const RecordText& record) {
    for (const RecordedEntry& entry : record.entries) {
        if (still_there(directory, entry)) {
            return false;
        }
    }
    return true;
}

// This run's records, by the directory they stand in.
std::mutex records_mutex;
std::map<std::string, HeldFile> records;

}  // namespace

void record_run_entry(const std::string& path) {
    std::size_t cut = path.size();
    while (cut > 0 && !is_separator(path[cut - 1])) {
        --cut;
    }
    if (cut == 0 || cut == path.size()) {
        return;
    }
    std::string directory = path.substr(0, cut - 1);
#ifdef _WIN32
    // One record a folder, however the path to it was written.
    std::replace(directory.begin(), directory.end(), '/', '\\');
#endif
    const std::string_view name = std::string_view(path).substr(cut);
    const auto entry = own_entry(path);
    if (!entry) {
        return;
    }
    const std::lock_guard lock(records_mutex);
    auto record = records.find(directory);
    if (record == records.end()) {
        auto created = HeldFile::create(directory.empty() ? "/" : directory, record_prefix, {});
        if (!created || !created->append(std::string(record_heading) + ' ' +
                                         identity_text(created->identity()) + '\n')) {
            if (created) {
                created->remove();
            }
            return;
        }
        record = records.emplace(directory, std::move(*created)).first;
    }
    // A line that could not be written leaves the entry unproven, no more.
    static_cast<void>(record->second.append(std::string(entry->directory ? "d " : "f ") +
                                            identity_text(entry->identity) + ' ' +
                                            std::string(name) + '\n'));
}

void end_run_records() {
    const std::lock_guard lock(records_mutex);
    for (auto& [directory, record] : records) {
        const auto text = record.read_all();
        const auto parsed = text ? parse_record(*text) : std::nullopt;
        if (parsed && nothing_left(directory, *parsed)) {
            record.remove();
        }
    }
    records.clear();
}

void remove_abandoned_run_entries() {
    const auto temp = system_temp_dir();
    const auto names =
        temp ? directory_names(*temp) : Result<std::vector<std::string>>(temp.reason());
    if (!names) {
        return;
    }
    for (const std::string& name : *names) {
        if (!has_unique_name(name, record_prefix, {})) {
            continue;
        }
        auto record = HeldFile::take(path_in(*temp, name));
        const auto text = record ? record->read_all() : Result<std::string>(Failure{""});
        if (text && unwritten_record(*text)) {
            record->remove();
            continue;
        }
        const auto parsed = text ? parse_record(*text) : std::nullopt;
        if (!parsed || parsed->own != record->identity()) {
            continue;  // held by a running process, or not a record this user's runs wrote
        }
        for (const RecordedEntry& entry : parsed->entries) {
            if (!run_entry_name(entry) || !still_there(*temp, entry)) {
                continue;
            }
            const std::string path = path_in(*temp, entry.name);
            if (entry.directory) {
                remove_tree(path, OnFailure::Continue);
            } else {
                static_cast<void>(remove_file(path));
            }
        }
        if (nothing_left(*temp, *parsed)) {
            record->remove();
        }
    }
}

}  // namespace platform
