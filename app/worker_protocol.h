#pragma once

#include <string_view>

#include "base/message_line.h"

// What the window and its worker process say to each other: one line per message (see
// base/message_line.h), the message's name and its words.
//
// Window to worker, on standard input, one request:
//   preview XML ROOT PAGE the page of XML, reading nothing outside the folder ROOT, written
//                         into the existing file PAGE
//   extract ARCHIVE DIR [PASSWORD]
//                         every member of ARCHIVE, into the existing directory DIR, the
//                         encrypted ones decrypted with PASSWORD, and the archives inside it
//                         (sources/nested_archives.h)
//   load FOLDER           the catalogue of FOLDER
// Worker to window, on standard output:
//   progress DONE TOTAL   members extracted so far, of all members
//   found COUNT           XML files found so far
//   file PATH TEXT [XSL]  one XML file of a load: its list text and, when found, its stylesheet
//   renamed PATH NAME     a member of an extraction written under another name: its path below
//                         DIR (components joined by "/") and its name as its archive holds it
//   failed TEXT           the request failed; TEXT describes why
//   done                  the request succeeded
namespace worker_message {
inline constexpr std::string_view preview = "preview";
inline constexpr std::string_view extract = "extract";
inline constexpr std::string_view load = "load";
inline constexpr std::string_view progress = "progress";
inline constexpr std::string_view found = "found";
inline constexpr std::string_view file = "file";
inline constexpr std::string_view renamed = "renamed";
inline constexpr std::string_view failed = "failed";
inline constexpr std::string_view done = "done";
}  // namespace worker_message
