#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

// Finds the processing instructions of a document's prolog, the part before its root
// element, in text that arrives a piece at a time. What XML does not make an instruction of
// the document is passed over: the text of comments, of the DOCTYPE (its internal subset's
// instructions included) and of its quoted literals. Reading ends at the root element's start
// tag, or at anything else a prolog cannot hold. Holds no more than one instruction of at
// most `longest_instruction_bytes`; a longer one is passed over. Linear time.
class PrologScanner {
public:
    static constexpr std::size_t longest_instruction_bytes = std::size_t{1} << 20;

    // Receives each instruction of the prolog whole, from "<?" to "?>".
    using Receiver = std::function<void(std::string_view instruction)>;
    // The instruction being read is held in `held`, which a caller keeps from file to file
    // so that its memory serves again.
    PrologScanner(Receiver receiver, std::string& held);

    // Reads the next piece of the text (UTF-8, cut at character boundaries). False once the
    // prolog has ended: the rest of the text does not matter.
    bool read(std::string_view text);

private:
    enum class State {
        Between,      // white space between the prolog's parts
        Open,         // after "<"
        Bang,         // after "<!": "--" or "DOCTYPE" must follow
        Instruction,  // from "<?" to "?>"
        Comment,      // from "<!--" to "-->"
        Doctype,      // the DOCTYPE outside its internal subset
        Literal,      // a quoted literal inside the DOCTYPE
        Subset,       // the internal subset
        SubsetOpen,   // after "<" in the subset
        SubsetBang,   // after "<!" in the subset: a comment or a declaration
        Ended,
    };

    // Handles the character at `text[pos]` in the current state; returns where to go on.
    std::size_t step(std::string_view text, std::size_t pos);
    void begin_instruction(State resume);
    void begin_literal(char quote, State resume);
    void keep(std::string_view part);

    Receiver receiver_;
    State state_ = State::Between;
    State resume_ = State::Between;  // where a comment, an instruction or a literal returns
    bool started_ = false;
    std::string_view expected_;  // the rest of "--" or "DOCTYPE" after "<!"
    char quote_ = 0;
    int dashes_ = 0;
    bool question_ = false;
    bool overlong_ = false;
    std::string& instruction_;
};
