#pragma once

#include <optional>
#include <string>
#include <system_error>
#include <utility>

// What an operation gives back: its value, or the text that describes why it failed (and,
// where the system refused, the system's error). Its truth always means success.
//     Result<std::string> read(...);   return text;   return Failure{"..."};
//     Result<> remove(...);            return {};     return Failure{"..."};

struct Failure {
    std::string text;
    std::error_code error = {};
};

// A failure the system reported, described in the system's words.
inline Failure system_failure(std::error_code error) {
    return {error.message(), error};
}

template <typename T = void>
class [[nodiscard]] Result {
public:
    Result(T value) : value_(std::move(value)) {}
    Result(Failure failure) : failure_(std::move(failure)) {}

    explicit operator bool() const { return value_.has_value(); }

    T& operator*() & { return *value_; }
    const T& operator*() const& { return *value_; }
    T&& operator*() && { return std::move(*value_); }
    T* operator->() { return &*value_; }
    const T* operator->() const { return &*value_; }

    // Why it failed; empty on success.
    const std::string& failure() const { return failure_.text; }
    // The system's error behind the failure; empty on success and for other failures.
    std::error_code error() const { return failure_.error; }
    // The whole failure, to pass it on as the caller's own.
    const Failure& reason() const { return failure_; }

private:
    std::optional<T> value_;
    Failure failure_;
};

template <>
class [[nodiscard]] Result<void> {
public:
    Result() = default;
    Result(Failure failure) : failed_(true), failure_(std::move(failure)) {}

    explicit operator bool() const { return !failed_; }

    // Why it failed; empty on success.
    const std::string& failure() const { return failure_.text; }
    // The system's error behind the failure; empty on success and for other failures.
    std::error_code error() const { return failure_.error; }
    // The whole failure, to pass it on as the caller's own.
    const Failure& reason() const { return failure_; }

private:
    bool failed_ = false;
    Failure failure_;
};
