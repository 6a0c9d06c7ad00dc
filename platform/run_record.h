#pragma once

#include <string>
#include <string_view>

// What a run leaves in the system temporary directory, and the proof that it is Orvane's.
//
// Each run keeps a record in every directory it makes entries in: the file "orvane-run-" and
// a random part, which the run holds (platform::HeldFile) until it ends, however it ends. The
// record begins with its own identity on the file system and names every entry the run made
// there with that entry's identity. Nothing unpacked or copied into the temporary directory
// carries them, so a later run removes exactly what a run that is gone made, and never a
// folder or file of the user that only looks like it.
namespace platform {

// The names a run gives its entries, with the random part of temporary_storage.h between
// prefix and suffix: extraction directories (and orvane-cli's workspaces), preview files.
inline constexpr std::string_view extraction_directory_prefix = "orvane_";
inline constexpr std::string_view preview_file_prefix = "orvane-preview-";
inline constexpr std::string_view preview_file_suffix = ".html";

// Adds the entry this run has just made at `path` to the record of its directory, making the
// record first. An entry that could not be recorded is still removed by the run itself, but
// never by a later one.
void record_run_entry(const std::string& path);

// The end of the run, after its own cleanup: each record goes, except one that names an entry
// still there (a deletion failed), which the next start then tries again.
void end_run_records();

// At start: for each record in the system temporary directory that no running process holds,
// removes every entry it names that still stands as it was made, then the record.
void remove_abandoned_run_entries();

}  // namespace platform
