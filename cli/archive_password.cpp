/*
 * Extracts an archive with a password from a file or the terminal, and words the outcome for the
 * user. The first attempt uses the file's password or an empty one; a prompt, where one is
 * allowed, is followed by a second call of the whole extraction. Password failures are recognised
 * by comparing the failure text with the zip_password constants, so the extraction has to return
 * exactly those texts.
 */
#include "cli/archive_password.h"

#include <algorithm>

#include "base/secret.h"
#include "platform/console.h"
#include "platform/files.h"

namespace {

constexpr std::string_view password_prompt = "パスワード: ";

Result<std::string> read_password_file(const std::string& path) {
    auto content = platform::read_file(path);
    if (!content) {
        return Failure{"cannot read the password file " + path + ": " + content.failure()};
    }
    // Without a line end the search gives npos and substr takes the whole content; "abc\r\ndef"
    // gives "abc". The copy has to be made before the content is wiped.
    std::string password = content->substr(0, content->find_first_of("\r\n"));
    wipe_secret(*content);
    return password;
}

// A path below the extraction as the listing writes paths: in the system's notation.
std::string as_listed(std::string path) {
    // Under other path rules a backslash can be part of a file name, so nothing is replaced there.
    if (native_path_rules() == PathRules::Windows) {
        std::replace(path.begin(), path.end(), '/', '\\');
    }
    return path;
}

}  // namespace

Result<ExtractionReport> extract_with_password(
    ArchiveExtraction& extraction, const std::string& archive, const std::string& directory,
    const std::string* password_file, const ExtractionProgress& progress, bool& password_failed) {
    std::string password;
    if (password_file != nullptr) {
        auto read = read_password_file(*password_file);
        if (!read) {
            // password_failed is only ever set to true in this function, so the caller has to
            // start it at false.
            password_failed = true;
            return read.reason();
        }
        password = std::move(*read);
    }
    auto extracted = extraction.extract(archive, directory, progress, password);
    // A given file rules out the prompt even when its first line is empty. A prompt that yields
    // nothing leaves the first failure standing for the tests below.
    if (!extracted && password_file == nullptr &&
        extracted.failure() == zip_password_request_text) {
        if (auto typed = read_hidden_line(password_prompt)) {
            extracted = extraction.extract(archive, directory, progress, *typed);
            wipe_secret(*typed);
        }
    }
    wipe_secret(password);
    if (extracted.failure() == zip_password_request_text) {
        password_failed = true;
        return Failure{
            "the archive is encrypted and needs its password: give it with "
            "--password-file FILE, or run on a terminal to be asked for it"};
    }
    if (extracted.failure() == zip_password_wrong_text) {
        password_failed = true;
        return Failure{"wrong password"};
    }
    return extracted;
}

std::string renamed_reason(const RenamedMember& member) {
    return (member.archive.empty() ? std::string("the archive") : member.archive) + " names it " +
           member.archived;
}

void report_extraction(std::string_view command, const ExtractionReport& report) {
    // Taken by value because the paths are rewritten before renamed_reason puts them into words.
    for (RenamedMember member : report.renamed) {
        member.written = as_listed(member.written);
        member.archive = as_listed(member.archive);
        report_error(command, "renamed " + member.written + ": " + renamed_reason(member));
    }
    for (const NestedArchiveLeft& left : report.left) {
        report_error(command, as_listed(left.archive) + ": " + left.reason);
    }
}
