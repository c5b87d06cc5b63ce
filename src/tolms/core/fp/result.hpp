#pragma once

// Operations on an existing std::expected: map and flat map, match (turn it into one value), and
// the tap family (run a side effect or a follow-up step on one case and pass the result on).
//
// Conventions of the C++ forms:
// - A handler for the success case of std::expected<void, F> takes no argument.
// - A lazy value is a function without arguments; match evaluates only the branch it picks.
// - A throwing handler is a "raising" one. Where the result's error type already is AnyError,
//   map and the taps catch what the handler throws and return it as the failure. For any other
//   error type the raising forms have their own names (tapCatching, tapErrorCatching), because
//   they widen the error type to AnyError.
// - A handler that returns a std::expected with the result's own error type is a step: its
//   failure takes the place of the result's value (or error).
// Blocking handlers are waited for like any call, so each "Async" name is its plain form.

#include <expected>
#include <functional>
#include <type_traits>
#include <utility>

#include "tolms/core/fp/any_error.hpp"

namespace tolms::fp {

namespace detail {

// Calls a handler with the success value, or with nothing for a result of void.
template <class Handler, class S, class F>
decltype(auto) invokeWithValue(Handler& handler, const std::expected<S, F>& result) {
    if constexpr (std::is_void_v<S>) {
        return std::invoke(handler);
    } else {
        return std::invoke(handler, *result);
    }
}

// The R of a match argument: called with the value when it takes one, else evaluated.
template <class Argument, class... Value>
decltype(auto) evaluateBranch(Argument& argument, const Value&... value) {
    if constexpr (std::is_invocable_v<Argument&, const Value&...>) {
        return std::invoke(argument, value...);
    } else {
        return std::invoke(argument);
    }
}

template <class S, class F, class Step>
inline constexpr bool isStepOf = [] {
    if constexpr (isExpected<Step>) {
        return std::is_same_v<typename std::remove_cvref_t<Step>::error_type, F>;
    } else {
        return false;
    }
}();

template <class S, class F>
[[nodiscard]] std::expected<S, F> successWithValueOf(const std::expected<S, F>& result) {
    if constexpr (std::is_void_v<S>) {
        return {};
    } else {
        return std::expected<S, F>(*result);
    }
}

}  // namespace detail

// ---- map and flat map -----------------------------------------------------------------------

// A failure passes through untouched; a success gives the transform's value. Where F is AnyError,
// an exception of the transform becomes the failure.
template <class S, class F, class Transform>
auto mapAsync(const std::expected<S, F>& result, Transform&& transform) {
    using T = std::remove_cvref_t<decltype(detail::invokeWithValue(transform, result))>;
    using Result = std::expected<T, F>;
    if (!result.has_value()) {
        return Result(std::unexpect, result.error());
    }
    auto run = [&]() -> Result {
        if constexpr (std::is_void_v<T>) {
            detail::invokeWithValue(transform, result);
            return Result();
        } else {
            return Result(detail::invokeWithValue(transform, result));
        }
    };
    return detail::catchingIntoAnyError(run);
}

// A failure passes through; a success gives the transform's result unchanged.
template <class S, class F, class Transform>
auto flatMapAsync(const std::expected<S, F>& result, Transform&& transform) {
    using Result = std::remove_cvref_t<decltype(detail::invokeWithValue(transform, result))>;
    static_assert(detail::isExpected<Result>, "flatMapAsync needs a transform that returns a result");
    static_assert(std::is_same_v<typename Result::error_type, F>, "the transform must fail with the same error type");
    if (!result.has_value()) {
        return Result(std::unexpect, result.error());
    }
    return Result(detail::invokeWithValue(transform, result));
}

// ---- match ----------------------------------------------------------------------------------

// The R of the argument that matches the result's case; the other one is neither called nor
// evaluated. Each argument is either a function of the value (or error) or a lazy value.
template <class S, class F, class OnSuccess, class OnFailure>
decltype(auto) match(const std::expected<S, F>& result, OnSuccess&& onSuccess, OnFailure&& onFailure) {
    if (result.has_value()) {
        if constexpr (std::is_void_v<S>) {
            return detail::evaluateBranch(onSuccess);
        } else {
            return detail::evaluateBranch(onSuccess, *result);
        }
    }
    return detail::evaluateBranch(onFailure, result.error());
}

template <class S, class F, class OnSuccess, class OnFailure>
decltype(auto) matchAsync(const std::expected<S, F>& result, OnSuccess&& onSuccess, OnFailure&& onFailure) {
    return match(result, std::forward<OnSuccess>(onSuccess), std::forward<OnFailure>(onFailure));
}

// ---- taps on the success case ---------------------------------------------------------------

// Calls the handler with the value of a success and passes the result on.
// - A handler whose value is not a result: its value is discarded and a copy of self returned.
// - A step (returns std::expected<A, F>): its failure replaces the success; its value is discarded.
// - Where F is AnyError, a throwing handler's exception replaces the success.
template <class S, class F, class Handler>
[[nodiscard]] std::expected<S, F> tap(const std::expected<S, F>& result, Handler&& handler) {
    using Outcome = decltype(detail::invokeWithValue(handler, result));
    if (!result.has_value()) {
        return result;
    }
    auto run = [&]() -> std::expected<S, F> {
        if constexpr (detail::isStepOf<S, F, Outcome>) {
            auto step = detail::invokeWithValue(handler, result);
            if (!step.has_value()) {
                return std::expected<S, F>(std::unexpect, std::move(step).error());
            }
            return detail::successWithValueOf(result);
        } else {
            detail::invokeWithValue(handler, result);
            return result;
        }
    };
    return detail::catchingIntoAnyError(run);
}

template <class S, class F, class Handler>
[[nodiscard]] std::expected<S, F> tapAsync(const std::expected<S, F>& result, Handler&& handler) {
    return tap(result, std::forward<Handler>(handler));
}

// The raising forms: a throwing handler's exception replaces the success; a failure of self is
// passed on widened to AnyError, without calling the handler.
template <class S, class F, class Handler>
[[nodiscard]] std::expected<S, AnyError> tapCatching(const std::expected<S, F>& result, Handler&& handler) {
    if (!result.has_value()) {
        return std::expected<S, AnyError>(std::unexpect, AnyError::from(result.error()));
    }
    try {
        detail::invokeWithValue(handler, result);
    } catch (...) {
        return std::expected<S, AnyError>(std::unexpect, AnyError::current());
    }
    if constexpr (std::is_void_v<S>) {
        return {};
    } else {
        return std::expected<S, AnyError>(*result);
    }
}

template <class S, class F, class Handler>
[[nodiscard]] std::expected<S, AnyError> tapCatchingAsync(const std::expected<S, F>& result, Handler&& handler) {
    return tapCatching(result, std::forward<Handler>(handler));
}

// ---- taps on the failure case ---------------------------------------------------------------

// Calls the handler with the error of a failure and passes the result on.
// - A handler whose value is not a result: its value is discarded and a copy of self returned.
// - A step (returns std::expected<A, F>): the result stays a failure, holding the step's error
//   when the step fails and self's error otherwise.
// - Where F is AnyError, a throwing handler's exception replaces self's error.
template <class S, class F, class Handler>
[[nodiscard]] std::expected<S, F> tapError(const std::expected<S, F>& result, Handler&& handler) {
    using Outcome = std::invoke_result_t<Handler&, const F&>;
    if (result.has_value()) {
        return result;
    }
    auto run = [&]() -> std::expected<S, F> {
        if constexpr (detail::isStepOf<S, F, Outcome>) {
            auto step = std::invoke(handler, result.error());
            if (!step.has_value()) {
                return std::expected<S, F>(std::unexpect, std::move(step).error());
            }
            return result;
        } else {
            std::invoke(handler, result.error());
            return result;
        }
    };
    return detail::catchingIntoAnyError(run);
}

template <class S, class F, class Handler>
[[nodiscard]] std::expected<S, F> tapErrorAsync(const std::expected<S, F>& result, Handler&& handler) {
    return tapError(result, std::forward<Handler>(handler));
}

// The raising forms: a throwing handler's exception replaces self's error; otherwise self's error
// is passed on widened to AnyError. A success is passed on without calling the handler.
template <class S, class F, class Handler>
[[nodiscard]] std::expected<S, AnyError> tapErrorCatching(const std::expected<S, F>& result, Handler&& handler) {
    if (result.has_value()) {
        if constexpr (std::is_void_v<S>) {
            return {};
        } else {
            return std::expected<S, AnyError>(*result);
        }
    }
    try {
        std::invoke(handler, result.error());
    } catch (...) {
        return std::expected<S, AnyError>(std::unexpect, AnyError::current());
    }
    return std::expected<S, AnyError>(std::unexpect, AnyError::from(result.error()));
}

template <class S, class F, class Handler>
[[nodiscard]] std::expected<S, AnyError> tapErrorCatchingAsync(const std::expected<S, F>& result, Handler&& handler) {
    return tapErrorCatching(result, std::forward<Handler>(handler));
}

}  // namespace tolms::fp
