#pragma once

// Passing an error up: evaluates a std::expected and, on failure, returns its error from the enclosing
// function; otherwise the whole expression is the value (nothing for std::expected<void, E>).
//   auto bytes = TAMSEL_TRY(platform::readFile(path));
//   TAMSEL_TRY(platform::writeFileAtomically(path, bytes));
//   auto text = TAMSEL_TRY_OR(platform::readFile(path), fileError);
// The error travels as std::unexpected<E>, so a caller whose error type is built from E implicitly (a
// variant holding E, a type with a converting constructor) needs no second form. TAMSEL_TRY_OR applies
// a conversion first: any callable, type or lambda that takes the error, written after the expression.
//
// A statement expression (GCC and Clang) is the only way an expression can return from its function.
// The expression must be a temporary: the error and the value are moved out of it, which would quietly
// empty a named variable of the caller.

#include <expected>
#include <type_traits>
#include <utility>

namespace tamsel::platform::try_detail {

template <class Result>
concept Expected = requires(Result&& result) {
    typename std::remove_cvref_t<Result>::error_type;
    typename std::remove_cvref_t<Result>::unexpected_type;
    {static_cast<bool>(result)};
};

template <class Result>
constexpr void checkTemporary() {
    static_assert(!std::is_lvalue_reference_v<Result>,
                  "TAMSEL_TRY moves out of its operand: give it a temporary, not a named variable");
    static_assert(Expected<Result>, "TAMSEL_TRY takes a std::expected");
}

}  // namespace tamsel::platform::try_detail

#define TAMSEL_TRY(...)                                                                       \
    ({                                                                                        \
        auto&& tamselTryResult = (__VA_ARGS__);                                               \
        ::tamsel::platform::try_detail::checkTemporary<decltype(tamselTryResult)>();          \
        if (!tamselTryResult) return ::std::unexpected(::std::move(tamselTryResult).error()); \
        *::std::move(tamselTryResult);                                                        \
    })

#define TAMSEL_TRY_OR(expression, ...)                                                                     \
    ({                                                                                                     \
        auto&& tamselTryResult = (expression);                                                             \
        ::tamsel::platform::try_detail::checkTemporary<decltype(tamselTryResult)>();                       \
        if (!tamselTryResult) return ::std::unexpected(__VA_ARGS__(::std::move(tamselTryResult).error())); \
        *::std::move(tamselTryResult);                                                                     \
    })
