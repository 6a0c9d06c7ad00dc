/*
 * Turns typed requests and replies into one-line messages and back. On the way out, line_of_any
 * visits the variant, words_of lists the message's fields, and the kind goes in front before
 * message_line joins them. On the way in, parse_any splits the line, compares its first word with
 * the kind of one alternative after another and hands the other words to that type's read_words.
 * The two functions of a type must agree on the order and number of words, since nothing in a line
 * names a field. serve parses a request and passes it to the handler for its type.
 */
#include "requests/worker_messages.h"

#include <charconv>
#include <utility>
#include <vector>

#include "base/message_line.h"

namespace {

using Words = std::vector<std::string>;
using Spelled = std::vector<std::string_view>;

std::string_view flag(bool on) {
    return on ? "1" : "0";
}

std::optional<long long> number(const std::string& word) {
    long long value = 0;
    const auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), value);
    // The whole word has to be the number: "12x" stops at the x and is refused, as are an empty
    // word and a value too large for long long.
    if (error != std::errc() || end != word.data() + word.size()) {
        return std::nullopt;
    }
    return value;
}

// Each message's words after its kind, and the message read back from them (the kind's word
// removed); nullopt for the wrong number of words or a malformed number.
Spelled words_of(const request::PreviewPage& m) {
    // These are views into `m`, so the message must outlive the list. An absent page adds no word,
    // and read_words tells the two cases apart by counting three or four.
    Spelled words{m.document, flag(m.xslt), m.source_root};
    if (m.page) {
        words.push_back(*m.page);
    }
    return words;
}
// The unnamed pointer only selects the overload; parse_any passes null. The strings are moved out
// of `w`, so its words are used up after a success.
std::optional<request::PreviewPage> read_words(Words& w, request::PreviewPage*) {
    if (w.size() != 3 && w.size() != 4) {
        return std::nullopt;
    }
    request::PreviewPage m{std::move(w[0]), w[1] == "1", std::move(w[2]), std::nullopt};
    if (w.size() == 4) {
        m.page = std::move(w[3]);
    }
    return m;
}

Spelled words_of(const request::Extraction& m) {
    Spelled words{m.archive, m.directory};
    // An empty password and no password are the same here: two words go out and an empty string
    // comes back.
    if (!m.password.empty()) {
        words.push_back(m.password);
    }
    return words;
}
std::optional<request::Extraction> read_words(Words& w, request::Extraction*) {
    if (w.size() != 2 && w.size() != 3) {
        return std::nullopt;
    }
    return request::Extraction{std::move(w[0]), std::move(w[1]),
                               w.size() == 3 ? std::move(w[2]) : std::string()};
}

Spelled words_of(const request::Load& m) {
    return {m.folder};
}
std::optional<request::Load> read_words(Words& w, request::Load*) {
    if (w.size() != 1) {
        return std::nullopt;
    }
    return request::Load{std::move(w[0])};
}

Spelled words_of(const request::ExportCopy& m) {
    return {m.source, m.output, m.target};
}
std::optional<request::ExportCopy> read_words(Words& w, request::ExportCopy*) {
    if (w.size() != 3) {
        return std::nullopt;
    }
    return request::ExportCopy{std::move(w[0]), std::move(w[1]), std::move(w[2])};
}

Spelled words_of(const request::ExportPage& m) {
    return {m.source, m.root, m.output, m.page, flag(m.xslt)};
}
std::optional<request::ExportPage> read_words(Words& w, request::ExportPage*) {
    if (w.size() != 5) {
        return std::nullopt;
    }
    return request::ExportPage{std::move(w[0]), std::move(w[1]), std::move(w[2]), std::move(w[3]),
                               w[4] == "1"};
}

Spelled words_of(const request::Pdf& m, std::string& storage) {
    // The list holds only views, so the digits need a home that outlives this function; the caller
    // owns it.
    storage = std::to_string(m.timeout_ms);
    return {m.output, m.page, m.pdf, m.browser, m.workspace, storage};
}
std::optional<request::Pdf> read_words(Words& w, request::Pdf*) {
    if (w.size() != 6) {
        return std::nullopt;
    }
    const auto timeout = number(w[5]);
    if (!timeout) {
        return std::nullopt;
    }
    return request::Pdf{std::move(w[0]), std::move(w[1]), std::move(w[2]),
                        std::move(w[3]), std::move(w[4]), *timeout};
}

// Two numbers side by side in `storage`.
Spelled words_of(const reply::Progress& m, std::string& storage) {
    storage = std::to_string(m.done);
    const std::size_t split = storage.size();
    storage += std::to_string(m.total);
    // Done 12 and total 340 make "12340", split at 2 into "12" and "340". The view is taken after
    // the append, since growing the string may move its characters.
    const std::string_view text = storage;
    return {text.substr(0, split), text.substr(split)};
}
std::optional<reply::Progress> read_words(Words& w, reply::Progress*) {
    if (w.size() != 2) {
        return std::nullopt;
    }
    const auto done = number(w[0]);
    const auto total = number(w[1]);
    if (!done || !total) {
        return std::nullopt;
    }
    return reply::Progress{*done, *total};
}

Spelled words_of(const reply::Found& m, std::string& storage) {
    storage = std::to_string(m.count);
    return {storage};
}
std::optional<reply::Found> read_words(Words& w, reply::Found*) {
    if (w.size() != 1) {
        return std::nullopt;
    }
    const auto count = number(w[0]);
    if (!count) {
        return std::nullopt;
    }
    return reply::Found{*count};
}

Spelled words_of(const reply::File& m) {
    Spelled words{m.path, m.display};
    if (m.stylesheet) {
        words.push_back(*m.stylesheet);
    }
    return words;
}
std::optional<reply::File> read_words(Words& w, reply::File*) {
    if (w.size() != 2 && w.size() != 3) {
        return std::nullopt;
    }
    reply::File m{std::move(w[0]), std::move(w[1]), std::nullopt};
    if (w.size() == 3) {
        m.stylesheet = std::move(w[2]);
    }
    return m;
}

Spelled words_of(const reply::Renamed& m) {
    return {m.written, m.archived};
}
std::optional<reply::Renamed> read_words(Words& w, reply::Renamed*) {
    if (w.size() != 2) {
        return std::nullopt;
    }
    return reply::Renamed{std::move(w[0]), std::move(w[1])};
}

Spelled words_of(const reply::Failed& m) {
    return {m.text};
}
std::optional<reply::Failed> read_words(Words& w, reply::Failed*) {
    if (w.size() != 1) {
        return std::nullopt;
    }
    return reply::Failed{std::move(w[0])};
}

Spelled words_of(const reply::Done&) {
    return {};
}
std::optional<reply::Done> read_words(Words& w, reply::Done*) {
    if (!w.empty()) {
        return std::nullopt;
    }
    return reply::Done{};
}

// A message's numbers are spelled into `storage`; its other words are its own.
template <typename Message>
Spelled spelled(const Message& message, std::string& storage) {
    // Decided at compile time: a message type opts in by having a words_of that takes `storage`.
    if constexpr (requires { words_of(message, storage); }) {
        return words_of(message, storage);
    } else {
        return words_of(message);
    }
}

template <typename Any>
std::string line_of_any(const Any& message) {
    return std::visit(
        [](const auto& m) {
            // Has to live until message_line returns, because views in `words` may point into it.
            std::string storage;
            Spelled words = spelled(m, storage);
            words.insert(words.begin(), m.kind);
            return message_line(words);
        },
        message);
}

template <typename Any, std::size_t... kinds>
std::optional<Any> parse_any(std::string_view line, std::index_sequence<kinds...>) {
    auto words = parse_message_line(line);
    if (!words || words->empty()) {
        return std::nullopt;
    }
    // Taken out before the erase, which shifts the other words so that read_words finds its first
    // field at index 0.
    const std::string kind = std::move(words->front());
    words->erase(words->begin());
    std::optional<Any> message;
    // Returns whether the kind matched, not whether the words were good. A "load" with two words
    // matches Load, read_words refuses it, and the fold below stops with `message` still empty, so
    // the result is nullopt.
    const auto try_kind = [&](auto* alternative) {
        using Message = std::remove_pointer_t<decltype(alternative)>;
        if (!message && kind == Message::kind) {
            if (auto read_back = read_words(*words, alternative)) {
                message = std::move(*read_back);
            }
            return true;
        }
        return false;
    };
    (try_kind(static_cast<std::variant_alternative_t<kinds, Any>*>(nullptr)) || ...);
    return message;
}

template <typename Message>
std::optional<std::uint8_t> call(std::uint8_t (*handler)(const Message&, const request::Context&),
                                 const Message& message, const request::Context& context) {
    // A kind without a handler gives the same nullopt as a line that does not parse, so the caller
    // of serve cannot tell the two apart.
    if (handler == nullptr) {
        return std::nullopt;
    }
    return handler(message, context);
}

}  // namespace

namespace request {

std::string line_of(const Any& request) {
    return line_of_any(request);
}

std::optional<Any> parse(std::string_view line) {
    return parse_any<Any>(line, std::make_index_sequence<std::variant_size_v<Any>>());
}

std::optional<std::uint8_t> serve(std::string_view line, const Handlers& handlers,
                                  const Context& context) {
    const std::optional<Any> request = parse(line);
    if (!request) {
        return std::nullopt;
    }
    return std::visit(
        [&](const auto& r) -> std::optional<std::uint8_t> {
            using Message = std::decay_t<decltype(r)>;
            if constexpr (std::is_same_v<Message, PreviewPage>) {
                return call(handlers.preview_page, r, context);
            } else if constexpr (std::is_same_v<Message, Extraction>) {
                return call(handlers.extraction, r, context);
            } else if constexpr (std::is_same_v<Message, Load>) {
                return call(handlers.load, r, context);
            } else if constexpr (std::is_same_v<Message, ExportCopy>) {
                return call(handlers.export_copy, r, context);
            } else if constexpr (std::is_same_v<Message, ExportPage>) {
                return call(handlers.export_page, r, context);
            } else {
                // Only Pdf is left here. A further alternative of Any without its own branch would
                // not compile, as call would deduce two different Message types.
                return call(handlers.pdf, r, context);
            }
        },
        *request);
}

}  // namespace request

namespace reply {

std::string line_of(const Any& reply) {
    return line_of_any(reply);
}

std::optional<Any> parse(std::string_view line) {
    return parse_any<Any>(line, std::make_index_sequence<std::variant_size_v<Any>>());
}

bool is_of_kind(std::string_view line, std::string_view kind) {
    // The size test keeps the index in range. The space keeps longer words out: "found 3" is of
    // kind "found", "founder 3" is not. A line that is just the kind gives false.
    return line.size() > kind.size() && line.starts_with(kind) && line[kind.size()] == ' ';
}

}  // namespace reply
