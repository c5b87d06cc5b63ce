#pragma once

// Helpers that build a result, an array or an optional out of something else: traversals of an
// array, optional mapping, results from optionals, futures and throwing functions, the
// producing-side helpers of a stream of results, and the pipe forms.
//
// Asynchronous work in this code base is a blocking call on a worker thread, so the "Async"
// helpers are the same functions as their plain forms: each waits for its transform before it
// takes the next element. None of them starts a thread, runs two transforms at once or checks
// for cancellation; a transform that wants to stop early does so itself.

#include <cstddef>
#include <expected>
#include <functional>
#include <future>
#include <optional>
#include <ranges>
#include <type_traits>
#include <utility>
#include <vector>

#include "tolms/core/fp/any_error.hpp"

namespace tolms::fp {

// ---- Arrays ---------------------------------------------------------------------------------

// Runs `transform` over the elements in order and collects the values.
// With a transform that returns std::expected<T, E>: the first failure is returned, no later
// element is handed to the transform, and the partial output is dropped.
// With a transform that returns a plain T: always a success (std::expected<std::vector<T>, Never>).
template <std::ranges::input_range Range, class Transform>
auto traverse(const Range& input, Transform&& transform) {
    using Element = std::ranges::range_reference_t<const Range>;
    using Outcome = std::invoke_result_t<Transform&, Element>;
    if constexpr (detail::isExpected<Outcome>) {
        using Value = typename std::remove_cvref_t<Outcome>::value_type;
        using Error = typename std::remove_cvref_t<Outcome>::error_type;
        static_assert(!std::is_void_v<Value>, "traverse collects values; the transform must give one");
        std::vector<Value> output;
        if constexpr (std::ranges::sized_range<const Range>) {
            output.reserve(std::ranges::size(input));
        }
        for (auto&& element : input) {
            auto outcome = std::invoke(transform, element);
            if (!outcome.has_value()) {
                return std::expected<std::vector<Value>, Error>(std::unexpect, std::move(outcome).error());
            }
            output.push_back(std::move(*outcome));
        }
        return std::expected<std::vector<Value>, Error>(std::move(output));
    } else {
        using Value = std::remove_cvref_t<Outcome>;
        std::vector<Value> output;
        if constexpr (std::ranges::sized_range<const Range>) {
            output.reserve(std::ranges::size(input));
        }
        for (auto&& element : input) {
            output.push_back(std::invoke(transform, element));
        }
        return std::expected<std::vector<Value>, Never>(std::move(output));
    }
}

template <std::ranges::input_range Range, class Transform>
auto traverseAsync(const Range& input, Transform&& transform) {
    return traverse(input, std::forward<Transform>(transform));
}

// The present values of `transform` in input order. A transform that throws ends the walk with
// that exception; later elements are not touched.
template <std::ranges::input_range Range, class Transform>
auto compactMapAsync(const Range& input, Transform&& transform) {
    using Element = std::ranges::range_reference_t<const Range>;
    using Outcome = std::remove_cvref_t<std::invoke_result_t<Transform&, Element>>;
    using Value = typename Outcome::value_type;
    std::vector<Value> output;
    for (auto&& element : input) {
        Outcome value = std::invoke(transform, element);
        if (value.has_value()) {
            output.push_back(std::move(*value));
        }
    }
    return output;
}

// ---- Optionals ------------------------------------------------------------------------------

// The transform's value for a present optional; nothing (and no call) for an empty one.
template <class Wrapped, class Transform>
auto mapAsync(const std::optional<Wrapped>& optional, Transform&& transform)
    -> std::optional<std::remove_cvref_t<std::invoke_result_t<Transform&, const Wrapped&>>> {
    if (!optional.has_value()) {
        return std::nullopt;
    }
    return std::invoke(transform, *optional);
}

// A copy of `fallback` when the optional is empty; nothing when it holds a value. The optional's
// own value is never returned, so the fallback may be of another type.
template <class Wrapped, class T>
std::optional<std::remove_cvref_t<T>> orElse(const std::optional<Wrapped>& optional, const T& fallback) {
    if (optional.has_value()) {
        return std::nullopt;
    }
    return fallback;
}

// ---- Results from optionals, futures and throwing functions --------------------------------

// A present value gives a success; nothing gives a failure with a copy of `error`, or with what
// `onError` returns (called only then, exactly once).
template <class S, class ErrorOrFunction>
auto fromOptional(const std::optional<S>& optional, const ErrorOrFunction& error) {
    if constexpr (std::is_invocable_v<const ErrorOrFunction&>) {
        using F = std::remove_cvref_t<std::invoke_result_t<const ErrorOrFunction&>>;
        if (optional.has_value()) {
            return std::expected<S, F>(*optional);
        }
        return std::expected<S, F>(std::unexpect, error());
    } else {
        if (optional.has_value()) {
            return std::expected<S, ErrorOrFunction>(*optional);
        }
        return std::expected<S, ErrorOrFunction>(std::unexpect, error);
    }
}

// The curried form: a function that does the above for the optional it is called with. It owns a
// copy of the error (or the error function) for as long as it lives.
template <class ErrorOrFunction>
auto fromOptional(ErrorOrFunction error) {
    return
        [error = std::move(error)]<class S>(const std::optional<S>& optional) { return fromOptional(optional, error); };
}

namespace detail {

// The outcome of `get` (a future's get()) as a result: a value is a success, an exception a
// failure. A value that already is a result is passed on unchanged.
template <class S, class Get>
auto awaitResult(Get get) {
    if constexpr (isExpected<S>) {
        using Result = std::remove_cvref_t<S>;
        try {
            return Result(get());
        } catch (...) {
            // Our futures can always carry an exception, even when their value is a result.
            if constexpr (std::is_same_v<typename Result::error_type, AnyError>) {
                return Result(std::unexpect, AnyError::current());
            } else {
                throw;
            }
        }
    } else {
        try {
            if constexpr (std::is_void_v<S>) {
                get();
                return std::expected<void, AnyError>();
            } else {
                return std::expected<S, AnyError>(get());
            }
        } catch (...) {
            return std::expected<S, AnyError>(std::unexpect, AnyError::current());
        }
    }
}

}  // namespace detail

// Waits for the future. A value gives a success, an exception a failure that holds it. A future
// whose value already is a result gives that result unchanged. The future is not cancelled.
template <class S>
auto fromTask(std::future<S> task) {
    return detail::awaitResult<S>([&]() -> decltype(auto) { return task.get(); });
}

template <class S>
auto fromTask(std::shared_future<S> task) {
    return detail::awaitResult<S>([&]() -> decltype(auto) { return task.get(); });
}

// The form that takes a function making the task: it is called once, before any waiting.
template <class MakeTask>
requires std::is_invocable_v<MakeTask&>
auto fromTask(MakeTask&& makeTask) {
    return fromTask(std::invoke(makeTask));
}

// Runs the function once: its value gives a success, what it throws a failure.
template <class Function>
auto fromAsync(Function&& function) {
    using S = std::invoke_result_t<Function&>;
    try {
        if constexpr (std::is_void_v<S>) {
            std::invoke(function);
            return std::expected<void, AnyError>();
        } else {
            return std::expected<S, AnyError>(std::invoke(function));
        }
    } catch (...) {
        return std::expected<S, AnyError>(std::unexpect, AnyError::current());
    }
}

// ---- Producing side of a stream of results -------------------------------------------------
//
// For a stream's producing side whose elements are std::expected<S, F>: either a continuation with
// `yield(element)`, which reports what became of the element, and `finish()`, or a broadcast with
// `send(element)` and `finish()`, which reports nothing.

namespace detail {

template <class Sink, class Element>
decltype(auto) put(Sink& sink, Element element) {
    if constexpr (requires { sink.yield(std::move(element)); }) {
        return sink.yield(std::move(element));
    } else {
        sink.send(std::move(element));
    }
}

}  // namespace detail

template <class S, class F, class Continuation>
decltype(auto) success(Continuation& continuation, const S& value) {
    return detail::put(continuation, std::expected<S, F>(value));
}

template <class S, class F, class Continuation>
decltype(auto) failure(Continuation& continuation, const F& error) {
    return detail::put(continuation, std::expected<S, F>(std::unexpect, error));
}

// Yields, ignores the report, then finishes, whether the element was taken, dropped or refused
// because the stream had already ended.
template <class S, class F, class Continuation>
void finishWithSuccess(Continuation& continuation, const S& value) {
    (void)detail::put(continuation, std::expected<S, F>(value));
    continuation.finish();
}

template <class S, class F, class Continuation>
void finishWithFailure(Continuation& continuation, const F& error) {
    (void)detail::put(continuation, std::expected<S, F>(std::unexpect, error));
    continuation.finish();
}

// ---- Pipes ----------------------------------------------------------------------------------
//
// C++ cannot declare the operators, so they are named functions:
//   x |> f            pipe(x, f)            f(x)
//   x |< f            pipeBack(x, f)        f(x)
//   y |>> (f, x)      pipeLast(y, f, x)     f(x, y)
//   z |>>> (f, x, y)  pipeLast(z, f, x, y)  f(x, y, z)
//   |> f              lift(f)               a function that calls f with its argument

template <class X, class Function>
decltype(auto) pipe(X&& x, Function&& function) {
    return std::invoke(std::forward<Function>(function), std::forward<X>(x));
}

template <class X, class Function>
decltype(auto) pipeBack(X&& x, Function&& function) {
    return std::invoke(std::forward<Function>(function), std::forward<X>(x));
}

template <class Last, class Function, class... Leading>
decltype(auto) pipeLast(Last&& last, Function&& function, Leading&&... leading) {
    return std::invoke(std::forward<Function>(function), std::forward<Leading>(leading)..., std::forward<Last>(last));
}

template <class Function>
auto lift(Function function) {
    return [function = std::move(function)]<class X>(X&& x) -> decltype(auto) {
        return std::invoke(function, std::forward<X>(x));
    };
}

}  // namespace tolms::fp
