#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

// What a program and its worker processes say to each other, as types. Each message goes as
// one line (base/message_line.h): its kind, then its words; encoding and decoding live only
// here.
//
// Requests, to a worker:
//   preview DOCUMENT XSLT ROOT [PAGE]
//                         the page of DOCUMENT (XSLT "1": stylesheets applied), reading
//                         nothing outside the folder ROOT; written into the existing file
//                         PAGE, or sent back in pieces without one
//   extract ARCHIVE DIR [PASSWORD]
//                         every member of ARCHIVE, into the existing directory DIR, the
//                         encrypted ones decrypted with PASSWORD, and the archives inside it
//   load FOLDER           the catalogue of FOLDER
//   copy SOURCE OUTPUT TARGET
//                         SOURCE copied to the new file TARGET below the folder OUTPUT
//   page SOURCE ROOT OUTPUT PAGE XSLT
//                         the page of SOURCE written as the new file PAGE below OUTPUT
//   pdf OUTPUT PAGE PDF BROWSER WORKSPACE TIMEOUT_MS
//                         the page PAGE below OUTPUT printed into PDF by BROWSER
// Replies of the window's worker, on its standard output:
//   progress DONE TOTAL   members extracted so far, of all members
//   found COUNT           XML files found so far
//   file PATH TEXT [XSL]  one XML file of a load: its list text and, when found, its stylesheet
//   renamed PATH NAME     a member of an extraction written under another name: its path below
//                         DIR (components joined by "/") and its name as its archive holds it
//   failed TEXT           the request failed; TEXT describes why
//   done                  the request succeeded
namespace request {

struct PreviewPage {
    static constexpr std::string_view kind = "preview";
    std::string document;
    bool xslt = false;
    std::string source_root;
    std::optional<std::string> page;
    friend bool operator==(const PreviewPage&, const PreviewPage&) = default;
};
struct Extraction {
    static constexpr std::string_view kind = "extract";
    std::string archive;
    std::string directory;
    std::string password;  // none when empty
    friend bool operator==(const Extraction&, const Extraction&) = default;
};
struct Load {
    static constexpr std::string_view kind = "load";
    std::string folder;
    friend bool operator==(const Load&, const Load&) = default;
};
struct ExportCopy {
    static constexpr std::string_view kind = "copy";
    std::string source;
    std::string output;
    std::string target;
    friend bool operator==(const ExportCopy&, const ExportCopy&) = default;
};
struct ExportPage {
    static constexpr std::string_view kind = "page";
    std::string source;
    std::string root;
    std::string output;
    std::string page;
    bool xslt = false;
    friend bool operator==(const ExportPage&, const ExportPage&) = default;
};
struct Pdf {
    static constexpr std::string_view kind = "pdf";
    std::string output;
    std::string page;
    std::string pdf;
    std::string browser;
    std::string workspace;
    long long timeout_ms = 0;
    friend bool operator==(const Pdf&, const Pdf&) = default;
};

using Any = std::variant<PreviewPage, Extraction, Load, ExportCopy, ExportPage, Pdf>;

// The request as one line, ending in a line feed.
std::string line_of(const Any& request);
// The request of one line (without its line feed); nullopt for a malformed line, an unknown
// kind or the wrong number of words.
std::optional<Any> parse(std::string_view line);

// Where a worker serving a request is: its number among the run's workers, and the way its
// messages reach the program that sent the request.
struct Context {
    unsigned worker = 0;
    const std::function<void(std::string_view)>& report;
};

// What a worker process does for each kind of request it serves, none for the others; each
// handler returns the request's result.
struct Handlers {
    std::uint8_t (*preview_page)(const PreviewPage&, const Context&) = nullptr;
    std::uint8_t (*extraction)(const Extraction&, const Context&) = nullptr;
    std::uint8_t (*load)(const Load&, const Context&) = nullptr;
    std::uint8_t (*export_copy)(const ExportCopy&, const Context&) = nullptr;
    std::uint8_t (*export_page)(const ExportPage&, const Context&) = nullptr;
    std::uint8_t (*pdf)(const Pdf&, const Context&) = nullptr;
};

// Serves the request of `line` with its handler; nullopt when the line holds no request or one
// that `handlers` leaves out.
std::optional<std::uint8_t> serve(std::string_view line, const Handlers& handlers,
                                  const Context& context);

}  // namespace request

namespace reply {

struct Progress {
    static constexpr std::string_view kind = "progress";
    long long done = 0;
    long long total = 0;
    friend bool operator==(const Progress&, const Progress&) = default;
};
struct Found {
    static constexpr std::string_view kind = "found";
    long long count = 0;
    friend bool operator==(const Found&, const Found&) = default;
};
struct File {
    static constexpr std::string_view kind = "file";
    std::string path;
    std::string display;
    std::optional<std::string> stylesheet;
    friend bool operator==(const File&, const File&) = default;
};
struct Renamed {
    static constexpr std::string_view kind = "renamed";
    std::string written;
    std::string archived;
    friend bool operator==(const Renamed&, const Renamed&) = default;
};
struct Failed {
    static constexpr std::string_view kind = "failed";
    std::string text;
    friend bool operator==(const Failed&, const Failed&) = default;
};
struct Done {
    static constexpr std::string_view kind = "done";
    friend bool operator==(const Done&, const Done&) = default;
};

using Any = std::variant<Progress, Found, File, Renamed, Failed, Done>;

std::string line_of(const Any& reply);
std::optional<Any> parse(std::string_view line);

// Whether `line` is a reply of kind `kind`, told without decoding it: of many counts read
// together only the last is decoded.
bool is_of_kind(std::string_view line, std::string_view kind);

}  // namespace reply
