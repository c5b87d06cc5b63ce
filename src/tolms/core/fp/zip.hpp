#pragma once

// Joining several independent results into one.
//
// flatten(r1, ..., rN): all values as one flat tuple in argument order, or the error of the
// lowest-numbered failing input. A result of void contributes std::monostate.
//
// flattenAsync(stop, op1, ..., opN): runs every operation at the same time, each on a thread of
// its own, waits for all of them (a failure neither cancels nor skips the others) and returns
// flatten of their results in argument order, so the error is the one of the first failing
// operation in argument order, not the one that failed first in time. The caller's stop token is
// handed to every operation that takes one; flattenAsync itself never stops an operation and
// never gives up waiting. No thread outlives the call.

#include <array>
#include <cstddef>
#include <exception>
#include <expected>
#include <optional>
#include <stop_token>
#include <thread>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>

#include "tolms/core/fp/any_error.hpp"

namespace tolms::fp {

template <class T>
using ZippedValue = std::conditional_t<std::is_void_v<T>, std::monostate, T>;

namespace detail {

template <class T, class E>
ZippedValue<T> zippedValueOf(const std::expected<T, E>& result) {
    if constexpr (std::is_void_v<T>) {
        return std::monostate{};
    } else {
        return *result;
    }
}

template <class Operation>
auto runOperation(Operation& operation, const std::stop_token& stop) {
    if constexpr (std::is_invocable_v<Operation&, std::stop_token>) {
        return operation(stop);
    } else {
        return operation();
    }
}

template <class Operation>
using OperationResult = std::remove_cvref_t<decltype(runOperation(std::declval<Operation&>(), std::stop_token{}))>;

}  // namespace detail

template <class E, class... T>
requires(sizeof...(T) >=
         2) std::expected<std::tuple<ZippedValue<T>...>, E> flatten(const std::expected<T, E>&... results) {
    std::optional<E> error;
    // Left to right: the first failure in argument order is kept; later ones are not looked at.
    ((error.has_value() || results.has_value() || (error.emplace(results.error()), true)), ...);
    if (error.has_value()) {
        return std::unexpected(std::move(*error));
    }
    return std::tuple<ZippedValue<T>...>(detail::zippedValueOf(results)...);
}

template <class... Operations>
requires(sizeof...(Operations) >= 2) auto flattenAsync(std::stop_token stop, Operations&&... operations) {
    constexpr std::size_t count = sizeof...(Operations);
    std::tuple<std::optional<detail::OperationResult<Operations>>...> slots;
    std::array<std::exception_ptr, count> thrown;

    auto operationRefs = std::forward_as_tuple(operations...);
    [&]<std::size_t... I>(std::index_sequence<I...>) {
        // Every child starts before any is waited for; each writes only its own slot. The array's
        // destructor joins them in argument order (and would join the ones already running if
        // starting a later one failed).
        std::array<std::jthread, count> children;
        ((children[I] = std::jthread([&] {
              try {
                  std::get<I>(slots).emplace(detail::runOperation(std::get<I>(operationRefs), stop));
              } catch (...) {
                  // Operations report failure inside their result; one that throws anyway has
                  // its exception passed to the caller once every child has finished.
                  thrown[I] = std::current_exception();
              }
          })),
         ...);
        for (std::jthread& child : children) {
            child.join();
        }
    }
    (std::index_sequence_for<Operations...>{});

    for (const std::exception_ptr& exception : thrown) {
        if (exception) {
            std::rethrow_exception(exception);
        }
    }
    return std::apply([](const auto&... slot) { return flatten(*slot...); }, slots);
}

// For callers without a stop token of their own.
template <class First, class... Operations>
requires(!std::is_convertible_v<First, std::stop_token> &&
         sizeof...(Operations) >= 1) auto flattenAsync(First&& first, Operations&&... operations) {
    return flattenAsync(std::stop_token{}, std::forward<First>(first), std::forward<Operations>(operations)...);
}

}  // namespace tolms::fp
