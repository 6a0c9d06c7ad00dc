#include "catalogue/stylesheet_reference.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <exception>

#include "base/handle.h"
#include "base/paths.h"
#include "catalogue/stylesheet_pattern.h"
#include "catalogue/xml_prolog.h"
#include "catalogue/xml_text_decoding.h"
#include "platform/files.h"

namespace {

// The file is read in pieces of this size, whatever its length: only its prolog counts, and
// a hostile prolog (a comment of a gigabyte) must not be held whole.
constexpr std::size_t piece_bytes = std::size_t{256} << 10;

// The stylesheet instruction that counts: the first of the prolog that reads as the pattern
// and is not an alternate, else the first alternate.
class InstructionChoice {
public:
    // Takes the next instruction of the prolog.
    void take(std::string_view instruction) {
        if (reference_) {
            return;  // the choice is made
        }
        std::optional<StylesheetInstruction> read = read_stylesheet_instruction(instruction);
        if (read && !read->alternate) {
            reference_ = std::move(read->reference);
        } else if (read && !alternate_) {
            alternate_ = std::move(read->reference);
        }
    }

    std::optional<std::string> reference() && {
        return reference_ ? std::move(reference_) : std::move(alternate_);
    }

private:
    std::optional<std::string> reference_;
    std::optional<std::string> alternate_;
};

enum class Reading { Read, Unreadable, NotText };

// Reads the prolog of the file at `path` into `choice`, a piece at a time, in `encoding`, or
// without one as UTF-8 unless the file starts as UTF-16. `head` receives the first piece.
Reading read_prolog(const std::string& path, std::optional<XmlEncoding> encoding, std::string& head,
                    InstructionChoice& choice) {
    const Handle<std::fclose> file(platform::open_stream_for_reading(path));
    if (!file) {
        return Reading::Unreadable;
    }
    // Kept from file to file, so that reading many files does not allocate for each.
    thread_local std::string buffer;
    thread_local std::string instruction;
    buffer.resize(piece_bytes);
    std::optional<XmlTextDecoder> decoder;
    PrologScanner scanner([&choice](std::string_view read) { choice.take(read); }, instruction);
    std::size_t unread = 0;  // bytes at the front of the buffer, left over by the last piece
    bool first = true;
    while (true) {
        const std::size_t got =
            std::fread(buffer.data() + unread, 1, buffer.size() - unread, file.get());
        if (std::ferror(file.get())) {
            return Reading::Unreadable;
        }
        const bool at_end = got == 0;
        std::string_view bytes(buffer.data(), unread + got);
        if (first) {
            first = false;
            head.assign(bytes);
            if (!encoding) {
                encoding = utf16_signature(bytes).value_or(XmlEncoding{TextEncoding::Utf8, 0});
            }
            decoder.emplace(encoding->encoding);
            bytes.remove_prefix(std::min(encoding->mark_bytes, bytes.size()));
        }
        const XmlTextDecoder::Piece piece = decoder->decode(bytes, at_end);
        if (!scanner.read(piece.text)) {
            return Reading::Read;
        }
        if (piece.invalid) {
            return Reading::NotText;
        }
        if (at_end) {
            return Reading::Read;
        }
        unread = bytes.size() - piece.consumed;
        std::memmove(buffer.data(), bytes.data() + piece.consumed, unread);
    }
}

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
        // Text that reads as UTF-8 is taken as it stands; other text as an XML processor
        // reads it, from its byte-order mark or its declaration.
        std::string head;
        InstructionChoice choice;
        Reading reading = read_prolog(xml_path, std::nullopt, head, choice);
        if (reading == Reading::NotText && !utf16_signature(head)) {
            const std::optional<XmlEncoding> declared = xml_encoding(head);
            if (!declared || declared->encoding == TextEncoding::Utf8) {
                return std::nullopt;
            }
            choice = InstructionChoice();
            reading = read_prolog(xml_path, declared, head, choice);
        }
        if (reading != Reading::Read) {
            return std::nullopt;
        }
        const std::optional<std::string> reference = std::move(choice).reference();
        return reference ? resolve_reference(xml_path, *reference, package) : std::nullopt;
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
