/*
 * Walks a document's prolog as a state machine that keeps its whole state in members, so a piece
 * of text may end anywhere between two characters. The read loop lets each step consume some text
 * or change state until the pieces run out or the prolog ends. Comments, literals and instructions
 * occur in more than one place, so each notes in `resume_` the state to return to. That same value
 * decides whether an instruction is held and handed to the receiver.
 */
#include "catalogue/xml_prolog.h"

#include <utility>

#include "base/text.h"

PrologScanner::PrologScanner(Receiver receiver, std::string& held)
    : receiver_(std::move(receiver)), instruction_(held) {}

bool PrologScanner::read(std::string_view text) {
    // Empty pieces do not count as the start, so the mark is still removed from the first piece
    // that has text.
    if (!started_ && !text.empty()) {
        started_ = true;
        if (text.starts_with("\xEF\xBB\xBF")) {
            text.remove_prefix(3);  // a UTF-8 byte-order mark
        }
    }
    std::size_t pos = 0;
    while (pos < text.size() && state_ != State::Ended) {
        pos = step(text, pos);
    }
    return state_ != State::Ended;
}

void PrologScanner::begin_instruction(State resume) {
    state_ = State::Instruction;
    resume_ = resume;
    question_ = false;
    overlong_ = false;
    // The two opening characters are already consumed, perhaps in an earlier piece, so they are
    // put back here.
    instruction_.assign(resume == State::Between ? "<?" : "");
}

void PrologScanner::begin_literal(char quote, State resume) {
    state_ = State::Literal;
    resume_ = resume;
    quote_ = quote;
}

void PrologScanner::keep(std::string_view part) {
    // Only the prolog's own instructions are held; the internal subset's are skipped.
    if (resume_ != State::Between || overlong_) {
        return;
    }
    // Tested before appending, so the held text never passes the limit. Once overlong, the rest is
    // dropped until the next instruction begins.
    if (instruction_.size() + part.size() > longest_instruction_bytes) {
        overlong_ = true;
        instruction_.clear();
        return;
    }
    instruction_ += part;
}

std::size_t PrologScanner::step(std::string_view text, std::size_t pos) {
    constexpr auto npos = std::string_view::npos;
    const char c = text[pos];
    switch (state_) {
    case State::Between:
        if (c == '<') {
            state_ = State::Open;
        } else if (!is_xml_space(c)) {
            state_ = State::Ended;
        }
        return pos + 1;
    case State::Open:
        if (c == '?') {
            begin_instruction(State::Between);
        } else if (c == '!') {
            state_ = State::Bang;
            expected_ = {};
        } else {
            state_ = State::Ended;  // the root element's start tag, or what no prolog holds
        }
        return pos + 1;
    case State::Bang:
        if (expected_.empty()) {  // the first character after "<!" tells which it can be
            if (c == '-') {
                expected_ = "-";
            } else if (c == 'D') {
                expected_ = "OCTYPE";
            } else {
                state_ = State::Ended;
            }
            return pos + 1;
        }
        if (c != expected_.front()) {
            state_ = State::Ended;
            return pos + 1;
        }
        expected_.remove_prefix(1);
        if (expected_.empty()) {
            // The last expected character tells the two apart: "-" completes "<!--", and "E"
            // completes "<!DOCTYPE".
            state_ = c == '-' ? State::Comment : State::Doctype;
            resume_ = State::Between;
            // The opening dashes do not count towards the closing ones, so "<!-->" leaves the
            // comment open.
            dashes_ = 0;
        }
        return pos + 1;
    case State::Instruction: {
        if (question_) {
            question_ = false;
            if (c == '>') {
                keep(">");
                state_ = resume_;
                if (resume_ == State::Between && !overlong_) {
                    // The receiver's view is into the held text, which is cleared right after the
                    // call.
                    receiver_(instruction_);
                }
                instruction_.clear();
                return pos + 1;
            }
        }
        const std::size_t mark = text.find('?', pos);
        const std::size_t end = mark == npos ? text.size() : mark + 1;
        keep(text.substr(pos, end - pos));
        question_ = mark != npos;
        return end;
    }
    case State::Comment: {
        if (c == '-') {
            ++dashes_;
            return pos + 1;
        }
        // Two or more dashes in a row before ">" close the comment, so "--->" does too.
        if (c == '>' && dashes_ >= 2) {
            state_ = resume_;
            return pos + 1;
        }
        dashes_ = 0;
        const std::size_t dash = text.find('-', pos + 1);
        return dash == npos ? text.size() : dash;
    }
    case State::Doctype:
        if (c == '"' || c == '\'') {
            begin_literal(c, State::Doctype);
        } else if (c == '[') {
            state_ = State::Subset;
        } else if (c == '>') {
            state_ = State::Between;
        }
        return pos + 1;
    case State::Literal: {
        // Only the same kind of quote closes a literal; a ">" or "]" inside it does not end the
        // DOCTYPE or its subset.
        const std::size_t close = text.find(quote_, pos);
        if (close == npos) {
            return text.size();
        }
        state_ = resume_;
        return close + 1;
    }
    case State::Subset:
        if (c == '"' || c == '\'') {
            begin_literal(c, State::Subset);
        } else if (c == '<') {
            state_ = State::SubsetOpen;
        } else if (c == ']') {
            state_ = State::Doctype;
        }
        return pos + 1;
    case State::SubsetOpen:
        if (c == '?') {
            begin_instruction(State::Subset);
            return pos + 1;
        }
        if (c == '!') {
            state_ = State::SubsetBang;
            expected_ = {};
            return pos + 1;
        }
        state_ = State::Subset;
        // The character is not consumed: the subset reads it again, as it may be a quote or "]".
        return pos;
    case State::SubsetBang:
        // Here `expected_` only records that one dash was seen; the second dash opens the comment.
        if (c == '-' && expected_.empty()) {
            expected_ = "-";
            return pos + 1;
        }
        if (c == '-') {
            state_ = State::Comment;
            resume_ = State::Subset;
            dashes_ = 0;
            return pos + 1;
        }
        state_ = State::Subset;  // a declaration: its literals are read in the subset
        return pos;
    case State::Ended: break;
    }
    return text.size();
}
