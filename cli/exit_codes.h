#pragma once

// The process exit codes every command shares.
namespace exit_code {
inline constexpr int success = 0;
// The command ran but did not do all of its work (no files found, a document that failed).
inline constexpr int failure = 1;
// Bad usage, or an error that stopped the command before it did anything.
inline constexpr int error = 2;
// Ended by SIGINT, SIGTERM or SIGHUP, after cleaning up (128 + SIGINT, as shells report it).
inline constexpr int interrupted = 130;
}  // namespace exit_code
