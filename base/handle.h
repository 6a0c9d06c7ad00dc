#pragma once

#include <cstddef>
#include <memory>
#include <type_traits>

// Owns a C library's handle and gives it back through the library's own function:
//     Handle<zip_discard> archive(zip_open(...));
//     Handle<std::free, char> bytes(static_cast<char*>(std::malloc(n)));
// A handle that is not a pointer (a file descriptor, `int`) is empty at -1.

namespace handle_detail {

// What `Free` takes. Deduced through a call rather than from the function's type, which
// carries the C library's attributes (nonnull and the like) that a template argument drops.
template <typename R, typename T>
T freed_type(R (*)(T));
template <auto Free>
using Freed = decltype(freed_type(Free));

// An integer handle dressed as the nullable pointer std::unique_ptr stores.
class Descriptor {
public:
    Descriptor() = default;
    Descriptor(std::nullptr_t) {}
    Descriptor(int value) : value_(value) {}
    operator int() const { return value_; }
    explicit operator bool() const { return value_ >= 0; }
    friend bool operator==(Descriptor a, Descriptor b) { return a.value_ == b.value_; }
    friend bool operator==(Descriptor a, std::nullptr_t) { return !a; }

private:
    int value_ = -1;
};

template <auto Free, typename Taken = Freed<Free>>
struct Release {
    template <typename T>
    void operator()(T* handle) const {
        Free(handle);
    }
};

template <auto Free>
struct Release<Free, int> {
    using pointer = Descriptor;
    void operator()(Descriptor handle) const { Free(handle); }
};

template <auto Free>
using Element = std::remove_pointer_t<Freed<Free>>;

}  // namespace handle_detail

template <auto Free, typename T = handle_detail::Element<Free>>
using Handle = std::unique_ptr<T, handle_detail::Release<Free>>;
