#include "catalogue/stylesheet_reference.h"

#include <algorithm>
#include <exception>

#include "base/paths.h"
#include "base/utf8.h"
#include "catalogue/stylesheet_pattern.h"
#include "catalogue/whole_file_buffer.h"
#include "catalogue/xml_text_decoding.h"
#include "platform/files.h"

namespace {

// Memory read for a file larger than this is left to the system to reclaim after detection.
constexpr std::size_t kept_buffer_bytes = std::size_t{16} << 20;

enum class Candidate { Accepted, Rejected, Abort };

Candidate test_candidate(const std::string& path) {
    // A name with a NUL byte cannot reach the file system; testing it as a C string would
    // test a shorter, different path.
    if (path.find('\0') != std::string::npos) {
        return Candidate::Rejected;
    }
    const auto type = platform::file_type(path, platform::Links::Follow);
    if (type) {
        return *type == platform::FileType::RegularFile ? Candidate::Accepted : Candidate::Rejected;
    }
    return platform::means_nothing_at_path(type.error()) ? Candidate::Rejected : Candidate::Abort;
}

// Under a package, a candidate outside it counts as nothing there, and when neither candidate
// is a file, the reference is looked for as Windows tools and browsers leave references.
std::optional<std::string> resolve_reference(const std::string& xml_path,
                                             std::string_view reference, SourceRoot* package) {
    auto candidates = stylesheet_candidates(xml_path, reference, native_path_rules());
    for (std::string* candidate : {&candidates.first, &candidates.second}) {
        switch (test_candidate(*candidate)) {
        case Candidate::Accepted:
            if (package == nullptr || package->holds_file(*candidate)) {
                return std::move(*candidate);
            }
            break;
        case Candidate::Rejected: break;
        case Candidate::Abort: return std::nullopt;
        }
    }
    if (package != nullptr) {
        const std::string_view directory = parent_directory(xml_path, native_path_rules());
        for (const std::string& fallback : fallback_references(reference)) {
            if (auto found = package->find_file(directory, fallback)) {
                return found;
            }
        }
    }
    return std::nullopt;
}

}  // namespace

StylesheetCandidates stylesheet_candidates(std::string_view xml_path, std::string_view reference,
                                           PathRules rules) {
    const std::string_view directory = parent_directory(xml_path, rules);
    return {
        is_absolute_path(reference, rules) ? std::string(reference)
                                           : join_components(directory, reference, rules),
        join_components(directory, last_component(reference, rules), rules),
    };
}

std::vector<std::string> fallback_references(std::string_view reference) {
    const std::string decoded =
        reference.find('%') != std::string_view::npos ? percent_decoded(reference) : "";
    const std::string_view spellings[] = {reference, decoded};
    std::vector<std::string> references;
    const auto add = [&references](std::string_view each) {
        if (!each.empty() &&
            std::find(references.begin(), references.end(), each) == references.end()) {
            references.emplace_back(each);
        }
    };
    for (const std::string_view spelling : spellings) {
        if (!is_absolute_path(spelling, PathRules::Windows)) {
            add(spelling);
        }
    }
    for (const std::string_view spelling : spellings) {
        add(last_component(spelling, PathRules::Windows));
    }
    return references;
}

namespace {

std::optional<std::string> detect_stylesheet(const std::string& xml_path, SourceRoot* package) {
    try {
        thread_local WholeFileBuffer buffer;
        std::optional<std::string> found;
        const auto content = buffer.read(xml_path);
        if (content) {
            // A document in another encoding is searched in its decoded text.
            const bool utf8 = is_valid_utf8(*content);
            const std::optional<std::string> decoded =
                utf8 ? std::nullopt : decode_xml_text(*content);
            if (utf8 || decoded) {
                if (const auto reference =
                        find_stylesheet_reference(decoded ? *decoded : *content)) {
                    found = resolve_reference(xml_path, *reference, package);
                }
            }
        }
        buffer.let_system_reclaim_beyond(kept_buffer_bytes);
        return found;
    } catch (const std::exception&) {
        return std::nullopt;  // lack of memory: no stylesheet, like every other failure
    }
}

}  // namespace

std::optional<std::string> detect_xml_stylesheet(const std::string& xml_path) {
    return detect_stylesheet(xml_path, nullptr);
}

std::optional<std::string> detect_package_stylesheet(const std::string& xml_path,
                                                     SourceRoot& source_root) {
    return detect_stylesheet(xml_path, &source_root);
}
