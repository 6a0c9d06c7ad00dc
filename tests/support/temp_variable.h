#pragma once

// The environment variable that names the system temporary directory: TMPDIR on POSIX
// systems, TMP on Windows (GetTempPathW reads it first).
#ifdef Q_OS_WIN
inline constexpr char temp_dir_variable[] = "TMP";
#else
inline constexpr char temp_dir_variable[] = "TMPDIR";
#endif
