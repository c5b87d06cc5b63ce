/*
 * Exercises the fp helpers that take an existing std::expected: mapping, matching on its two
 * sides, and tapping it with side effects. Nearly all checks start from one shared success and one
 * shared failure, pass them to a helper with a lambda, and look at the returned result together
 * with a counter or a recorded value. The tap tests go from handlers whose return value is
 * ignored, through steps that may fail, to handlers that throw, where the error type has to widen
 * to AnyError.
 */
#include "tolms/core/fp.hpp"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace fp = tolms::fp;

namespace {

struct TestError {
    int code = 0;
    friend bool operator==(const TestError&, const TestError&) = default;
};

using Result = std::expected<int, TestError>;
// Constant and shared by the tests, so a helper must return a new result and not alter its input.
// The values 5 and code 1 recur in the expectations below.
const Result kSuccess = 5;
const Result kFailure = std::unexpected(TestError{1});

}  // namespace

TEST(FpMapTest, MapAndFlatMap) {
    int calls = 0;
    auto describe = [&](int v) {
        ++calls;
        return std::to_string(v);
    };
    EXPECT_EQ(fp::mapAsync(kSuccess, describe).value(), "5");
    EXPECT_EQ(fp::mapAsync(kFailure, describe).error(), TestError{1});
    EXPECT_EQ(calls, 1) << "a failure does not call the transform";

    auto failingStep = [](int) -> std::expected<std::string, TestError> { return std::unexpected(TestError{2}); };
    EXPECT_EQ(fp::flatMapAsync(kSuccess, failingStep).error(), TestError{2});
    // The step would fail with code 2, so getting code 1 shows that it was not run and that the
    // original error passed through.
    EXPECT_EQ(fp::flatMapAsync(kFailure, failingStep).error(), TestError{1});

    // With the general error type, a throwing transform becomes the failure.
    const std::expected<int, fp::AnyError> general = 3;
    // AnyError can hold an arbitrary exception, so the throw is caught here and comes back as a
    // value.
    const auto thrown = fp::mapAsync(general, [](int) -> int { throw std::runtime_error("bad"); });
    ASSERT_FALSE(thrown.has_value());
    EXPECT_EQ(thrown.error().message(), "bad");
}

TEST(FpMatchTest, EvaluatesOnlyTheMatchingBranch) {
    int successCalls = 0;
    int failureCalls = 0;
    auto lazySuccess = [&] {
        ++successCalls;
        return std::string("ok");
    };
    auto lazyFailure = [&] {
        ++failureCalls;
        return std::string("failed");
    };
    // These handlers take no argument. Two match calls, one per side, leave each counter at 1, so
    // the branch not chosen is not evaluated.
    EXPECT_EQ(fp::match(kSuccess, lazySuccess, lazyFailure), "ok");
    EXPECT_EQ(fp::match(kFailure, lazySuccess, lazyFailure), "failed");
    EXPECT_EQ(successCalls, 1);
    EXPECT_EQ(failureCalls, 1);

    auto onValue = [](int v) { return "value " + std::to_string(v); };
    auto onError = [](const TestError& e) { return "error " + std::to_string(e.code); };
    EXPECT_EQ(fp::match(kSuccess, onValue, onError), "value 5");
    EXPECT_EQ(fp::match(kFailure, onValue, onError), "error 1");
    // The two handler forms can be mixed: one takes the value, the other takes nothing.
    EXPECT_EQ(fp::match(kFailure, onValue, lazyFailure), "failed");
    EXPECT_EQ(fp::matchAsync(kSuccess, lazySuccess, onError), "ok");
}

TEST(FpTapTest, SideEffectsPassTheResultOn) {
    int seen = 0;
    auto record = [&](int v) {
        seen = v;
        return std::string("discarded");
    };
    // The string returned by the handler is thrown away; the result keeps its value 5 and its
    // type.
    EXPECT_EQ(fp::tap(kSuccess, record), kSuccess);
    EXPECT_EQ(seen, 5);
    // Reset so that the 5 left by the success case cannot hide an unwanted call in the failure
    // case.
    seen = 0;
    EXPECT_EQ(fp::tap(kFailure, record), kFailure);
    EXPECT_EQ(seen, 0) << "a failure does not call the handler";

    int errorSeen = 0;
    auto recordError = [&](const TestError& e) { errorSeen = e.code; };
    EXPECT_EQ(fp::tapError(kSuccess, recordError), kSuccess);
    EXPECT_EQ(errorSeen, 0);
    EXPECT_EQ(fp::tapErrorAsync(kFailure, recordError), kFailure);
    EXPECT_EQ(errorSeen, 1);
}

TEST(FpTapTest, StepsReplaceTheValueOnlyWhenTheyFail) {
    // The step form the key services use: store a validated value, pass it on unchanged.
    auto succeedingStep = [](int) -> std::expected<void, TestError> { return {}; };
    auto valueStep = [](int) -> std::expected<std::string, TestError> { return "ignored"; };
    auto failingStep = [](int) -> std::expected<void, TestError> { return std::unexpected(TestError{9}); };
    // A step that returns a result is inspected for failure only. Its success, with or without a
    // value such as "ignored", leaves the 5 in place, while a failure with code 9 takes over.
    EXPECT_EQ(fp::tapAsync(kSuccess, succeedingStep), kSuccess);
    EXPECT_EQ(fp::tapAsync(kSuccess, valueStep), kSuccess);
    EXPECT_EQ(fp::tapAsync(kSuccess, failingStep).error(), TestError{9});
    int calls = 0;
    EXPECT_EQ(fp::tapAsync(kFailure,
                           [&](int) -> std::expected<void, TestError> {
                               ++calls;
                               return {};
                           }),
              kFailure);
    EXPECT_EQ(calls, 0);

    // On the failure side the result always stays a failure.
    auto errorStepOk = [](const TestError&) -> std::expected<int, TestError> { return 1; };
    auto errorStepFails = [](const TestError&) -> std::expected<void, TestError> {
        return std::unexpected(TestError{8});
    };
    // The step succeeds with 1, yet the outcome is still the original failure, so a step on this
    // side cannot recover. One that fails swaps the error instead: code 1 becomes code 8.
    EXPECT_EQ(fp::tapError(kFailure, errorStepOk).error(), TestError{1});
    EXPECT_EQ(fp::tapError(kFailure, errorStepFails).error(), TestError{8});
    EXPECT_EQ(fp::tapError(kSuccess, errorStepFails), kSuccess);

    // A result without a value keeps working.
    const std::expected<void, TestError> done;
    // With no value to hand over, the handler is called without arguments.
    EXPECT_TRUE(fp::tap(done, [] { return std::expected<void, TestError>(); }).has_value());
}

TEST(FpTapTest, RaisingHandlersWidenTheError) {
    auto throwing = [](int) { throw std::runtime_error("handler"); };
    // TestError could not carry a runtime_error, so the catching form returns a result whose error
    // type is the general one.
    const auto replaced = fp::tapCatching(kSuccess, throwing);
    ASSERT_FALSE(replaced.has_value());
    EXPECT_EQ(replaced.error().message(), "handler");

    const auto passed = fp::tapCatchingAsync(kSuccess, [](int) { return 0; });
    EXPECT_EQ(passed.value(), 5);

    // The input is already a failure, so the throwing handler is not run; otherwise the error
    // would read "handler".
    const auto widened = fp::tapCatching(kFailure, throwing);
    ASSERT_FALSE(widened.has_value());
    EXPECT_EQ(widened.error().as<TestError>(), TestError{1}) << "self's error, as a general error value";

    // Failure side: a handler that does not throw leaves self's error (widened), not a success.
    const auto kept = fp::tapErrorCatching(kFailure, [](const TestError&) {});
    ASSERT_FALSE(kept.has_value());
    EXPECT_EQ(kept.error().as<TestError>(), TestError{1});
    const auto thrown =
        fp::tapErrorCatchingAsync(kFailure, [](const TestError&) { throw std::logic_error("replaced"); });
    EXPECT_EQ(thrown.error().message(), "replaced");
    // A success skips the error handler, so even one that throws an int has no effect and 5 comes
    // through.
    EXPECT_EQ(fp::tapErrorCatching(kSuccess, [](const TestError&) { throw 1; }).value(), 5);

    // Where the error type already is the general one, the plain tap catches as well.
    const std::expected<int, fp::AnyError> general = 2;
    EXPECT_EQ(fp::tap(general, throwing).error().message(), "handler");
}
