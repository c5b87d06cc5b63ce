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
//
// Where the converted result is all a function returns, transformError says so without a macro:
//   return platform::transformError(readFile(path), fileError);
//   return platform::transformError<PipelineError>(HTTP::send(request, stop));
// It is std::expected::transform_error, which GCC 12's library does not have yet.

#include <expected>
#include <functional>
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

namespace tamsel::platform {

// The result with its error converted by `convert` (a function or lambda that takes the error) and
// its value, if any, passed on unchanged.
template <class Result, class Convert>
requires try_detail::Expected<Result>
[[nodiscard]] auto transformError(Result&& result, Convert&& convert) {
    using Value = typename std::remove_cvref_t<Result>::value_type;
    using Error = std::remove_cvref_t<std::invoke_result_t<Convert, decltype(std::forward<Result>(result).error())>>;
    using Converted = std::expected<Value, Error>;
    if (!result) {
        return Converted(std::unexpect,
                         std::invoke(std::forward<Convert>(convert), std::forward<Result>(result).error()));
    }
    if constexpr (std::is_void_v<Value>) {
        return Converted();
    } else {
        return Converted(std::in_place, *std::forward<Result>(result));
    }
}

// The result with its error turned into an E, built from it.
template <class E, class Result>
requires try_detail::Expected<Result>
[[nodiscard]] std::expected<typename std::remove_cvref_t<Result>::value_type, E> transformError(Result&& result) {
    return transformError(std::forward<Result>(result),
                          [](auto&& error) { return E(std::forward<decltype(error)>(error)); });
}

}  // namespace tamsel::platform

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
