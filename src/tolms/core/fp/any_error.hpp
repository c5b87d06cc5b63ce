#pragma once

// The two error types that the helper module needs beside the caller's own: a general error that
// can hold an error of any kind (what a throwing function ended with, or a typed error widened to
// it), and a failure type without values for results that cannot fail.
//
// Our asynchronous functions are blocking functions on worker threads and our raising functions
// are functions that throw, so the general error is a captured exception.

#include <concepts>
#include <exception>
#include <expected>
#include <optional>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>

namespace tolms::fp {

// The failure side of a result that cannot fail: no value of it can be made, so such a result is
// always a success.
struct Never {
    Never() = delete;
};

class AnyError {
public:
    // What a `catch (...)` block holds.
    static AnyError current() { return AnyError(std::current_exception()); }

    // Widens a typed error. Wrapping an AnyError again gives the same error back.
    template <class E>
    static AnyError from(E error) {
        if constexpr (std::is_same_v<std::decay_t<E>, AnyError>) {
            return error;
        } else if constexpr (std::is_same_v<std::decay_t<E>, std::exception_ptr>) {
            return AnyError(std::move(error));
        } else {
            std::string text = describe(error);
            AnyError wrapped(std::make_exception_ptr(std::move(error)));
            wrapped.message_ = std::move(text);
            return wrapped;
        }
    }

    explicit AnyError(std::exception_ptr error) : error_(std::move(error)) {
        try {
            if (error_) {
                std::rethrow_exception(error_);
            }
        } catch (const std::exception& e) {
            message_ = e.what();
        } catch (...) {
        }
    }

    // A copy of the held error when it is an E (or derives from it).
    template <class E>
    std::optional<E> as() const {
        if (!error_) {
            return std::nullopt;
        }
        try {
            std::rethrow_exception(error_);
        } catch (const E& e) {
            return e;
        } catch (...) {
        }
        return std::nullopt;
    }

    template <class E>
    bool holds() const {
        return as<E>().has_value();
    }

    [[noreturn]] void rethrow() const {
        if (!error_) {
            throw std::logic_error("empty error");
        }
        std::rethrow_exception(error_);
    }

    const std::exception_ptr& pointer() const { return error_; }

    // The held error's own text: its message() or what(), or "Unknown error".
    const std::string& message() const { return message_; }

private:
    template <class E>
    static std::string describe(const E& error) {
        if constexpr (requires {
                          { error.message() } -> std::convertible_to<std::string>;
                      }) {
            return error.message();
        } else if constexpr (std::is_base_of_v<std::exception, E>) {
            return error.what();
        } else {
            return "Unknown error";
        }
    }

    std::exception_ptr error_;
    std::string message_ = "Unknown error";
};

namespace detail {

template <class T>
struct IsExpected : std::false_type {};
template <class T, class E>
struct IsExpected<std::expected<T, E>> : std::true_type {};

template <class T>
inline constexpr bool isExpected = IsExpected<std::remove_cvref_t<T>>::value;

// Runs `run` (which returns a result); when the result's error type is AnyError, an exception that
// escapes becomes that failure, otherwise it propagates: only AnyError can hold any exception.
template <class Run>
auto catchingIntoAnyError(Run&& run) -> std::invoke_result_t<Run&> {
    using Result = std::invoke_result_t<Run&>;
    if constexpr (std::is_same_v<typename Result::error_type, AnyError>) {
        try {
            return run();
        } catch (...) {
            return Result(std::unexpect, AnyError::current());
        }
    } else {
        return run();
    }
}

}  // namespace detail

}  // namespace tolms::fp
