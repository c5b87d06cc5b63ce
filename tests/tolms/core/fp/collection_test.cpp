/*
 * Exercises the fp helpers that work on collections, optionals, futures, thrown errors, streams
 * and plain function calls. The tests feed small lambdas into a helper and compare both the
 * outcome and, through captured counters or call lists, how often and in what order the lambda
 * ran. TestError is the typed error that travels through results, and it also gets thrown to check
 * how exceptions become general error values. RecordingContinuation stands in for a stream, and
 * the same stream helpers are then run on a real Broadcast to show that they need only yield and
 * finish.
 */
#include "tolms/core/fp.hpp"

#include "platform/broadcast.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace fp = tolms::fp;

namespace {

struct TestError {
    int code = 0;
    // Gives the text expected after widening: code 9 must still read "code 9" once the error sits
    // inside an AnyError.
    std::string message() const { return "code " + std::to_string(code); }
    friend bool operator==(const TestError&, const TestError&) = default;
};

// A stream's producing side that records what it was given, for the stream helpers.
struct RecordingContinuation {
    enum class Report { enqueued, terminated };
    std::vector<std::expected<int, TestError>> taken;
    bool finished = false;
    int finishCalls = 0;

    // Once finished is set, an element is dropped and the caller is told so by the return value;
    // taken therefore holds just what arrived before the end, in order.
    Report yield(std::expected<int, TestError> element) {
        if (finished) {
            return Report::terminated;
        }
        taken.push_back(std::move(element));
        return Report::enqueued;
    }
    void finish() {
        finished = true;
        ++finishCalls;
    }
};

}  // namespace

TEST(FpTraverseTest, StopsAtTheFirstFailureWithoutTouchingLaterElements) {
    struct Case {
        std::vector<int> input;
        std::vector<int> expectedCalls;
        std::optional<int> failingCode;
    };
    const std::vector<Case> cases = {
        {{}, {}, std::nullopt},
        {{1, 2, 3}, {1, 2, 3}, std::nullopt},
        {{1, -2, 3}, {1, -2}, -2},
        {{-1, -2}, {-1}, -1},
    };
    for (const Case& c : cases) {
        // Runs the same table through traverseAsync and traverse, so both forms must agree on
        // results and on which elements they visit.
        for (int asyncForm = 0; asyncForm < 2; ++asyncForm) {
            std::vector<int> calls;
            auto transform = [&](int value) -> std::expected<std::string, TestError> {
                // Recorded before the sign check, so the failing element is listed too: for {1,
                // -2, 3} the calls are {1, -2}, and 3 is never seen.
                calls.push_back(value);
                if (value < 0) {
                    return std::unexpected(TestError{value});
                }
                return std::to_string(value * 10);
            };
            // Both branches of the conditional must yield one type, so the async form returns a
            // finished result here, not a future.
            const auto result = asyncForm ? fp::traverseAsync(c.input, transform) : fp::traverse(c.input, transform);
            EXPECT_EQ(calls, c.expectedCalls);
            if (c.failingCode) {
                ASSERT_FALSE(result.has_value());
                EXPECT_EQ(result.error(), TestError{*c.failingCode});
            } else {
                ASSERT_TRUE(result.has_value());
                std::vector<std::string> expected;
                for (int v : c.input) {
                    expected.push_back(std::to_string(v * 10));
                }
                EXPECT_EQ(*result, expected) << "values in input order";
            }
        }
    }
}

TEST(FpTraverseTest, TransformsNeverOverlapAndPlainTransformsAlwaysSucceed) {
    std::atomic<int> running{0};
    bool overlapped = false;
    const std::vector<int> input{3, 1, 2};
    const auto result = fp::traverseAsync(input, [&](int value) {
        // fetch_add returns the count before the increment, so anything but 0 means another
        // transform was still between its increment and its decrement.
        if (running.fetch_add(1) != 0) {
            overlapped = true;
        }
        // Offers other threads a turn while running is 1, which makes an overlap more likely to be
        // noticed.
        std::this_thread::yield();
        running.fetch_sub(1);
        return value + 1;
    });
    // A transform that returns a plain value cannot report a failure, and the result's error type
    // says so at compile time.
    static_assert(std::is_same_v<decltype(result)::error_type, fp::Never>);
    EXPECT_FALSE(overlapped);
    ASSERT_TRUE(result.has_value());
    // Follows the input order 3, 1, 2 and is not sorted.
    EXPECT_EQ(*result, (std::vector<int>{4, 2, 3}));

    // With no elements the transform is not called and the result is a success that holds an empty
    // vector.
    const auto empty = fp::traverse(std::vector<int>{}, [](int v) { return v; });
    ASSERT_TRUE(empty.has_value());
    EXPECT_TRUE(empty->empty());
}

TEST(FpCompactMapTest, KeepsPresentValuesAndStopsAtAThrow) {
    const std::vector<int> input{1, 2, 3, 4};
    // Odd numbers give an empty optional and are left out, so 1, 2, 3, 4 becomes 20, 40 with the
    // order kept.
    EXPECT_EQ(fp::compactMapAsync(input, [](int v) { return v % 2 == 0 ? std::optional(v * 10) : std::nullopt; }),
              (std::vector<int>{20, 40}));
    EXPECT_TRUE(fp::compactMapAsync(input, [](int) { return std::optional<int>{}; }).empty());

    std::vector<int> calls;
    EXPECT_THROW(fp::compactMapAsync(input,
                                     [&](int v) -> std::optional<int> {
                                         calls.push_back(v);
                                         throw std::runtime_error("first");
                                     }),
                 std::runtime_error);
    // The throw on element 1 leaves the helper at once, so 2, 3 and 4 are not visited and no
    // partial vector comes back.
    EXPECT_EQ(calls, std::vector<int>{1});
}

TEST(FpOptionalTest, MapAsyncAndOrElse) {
    int calls = 0;
    auto twice = [&](int v) {
        ++calls;
        return std::to_string(v * 2);
    };
    EXPECT_EQ(fp::mapAsync(std::optional<int>{}, twice), std::nullopt);
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(fp::mapAsync(std::optional<int>{21}, twice), std::optional<std::string>("42"));
    EXPECT_THROW(fp::mapAsync(std::optional<int>{1}, [](int) -> int { throw std::runtime_error("x"); }),
                 std::runtime_error);

    // orElse gives the fallback only for an empty optional, and never the optional's own value.
    EXPECT_EQ(fp::orElse(std::optional<int>{}, std::string("fallback")), std::optional<std::string>("fallback"));
    // The result's type is that of the fallback, a string, so the int 5 could not be returned
    // through it; a present value gives an empty optional instead.
    EXPECT_EQ(fp::orElse(std::optional<int>{5}, std::string("fallback")), std::nullopt);
}

TEST(FpFromOptionalTest, ErrorValueErrorFunctionAndCurriedForms) {
    int errorCalls = 0;
    auto makeError = [&] {
        ++errorCalls;
        return TestError{7};
    };

    EXPECT_EQ(fp::fromOptional(std::optional<int>{3}, TestError{1}), (std::expected<int, TestError>(3)));
    EXPECT_EQ(fp::fromOptional(std::optional<int>{}, TestError{1}).error(), TestError{1});

    EXPECT_EQ(fp::fromOptional(std::optional<int>{3}, makeError).value(), 3);
    EXPECT_EQ(errorCalls, 0) << "a present value does not call the error function";
    EXPECT_EQ(fp::fromOptional(std::optional<int>{}, makeError).error(), TestError{7});
    EXPECT_EQ(errorCalls, 1);

    // With only the error given, the helper returns a callable that waits for the optional. It is
    // not tied to one value type: the same object takes optionals of string and of int below.
    const auto withError = fp::fromOptional(TestError{2});
    EXPECT_EQ(withError(std::optional<std::string>{"a"}).value(), "a");
    EXPECT_EQ(withError(std::optional<std::string>{}).error(), TestError{2});
    EXPECT_EQ(withError(std::optional<int>{}).error(), TestError{2}) << "each call hands out a copy";

    const auto withFunction = fp::fromOptional(makeError);
    EXPECT_EQ(withFunction(std::optional<int>{}).error(), TestError{7});
    // The count was 1 before the curried form was built and is 2 after building and using it once,
    // so the function ran a single time for the one empty optional.
    EXPECT_EQ(errorCalls, 2);
}

TEST(FpFromTaskTest, ValuesExceptionsAndResultValuedTasks) {
    auto value = fp::fromTask(std::async(std::launch::async, [] { return 5; }));
    ASSERT_TRUE(value.has_value());
    EXPECT_EQ(*value, 5);

    // std::async stores the exception in the future and rethrows it on get(), which is where
    // fromTask can turn it into a failure.
    auto failed = fp::fromTask(std::async(std::launch::async, []() -> int { throw TestError{9}; }));
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(failed.error().as<TestError>(), TestError{9}) << "the same error the task ended with";
    EXPECT_EQ(fp::AnyError::from(TestError{9}).message(), "code 9") << "a widened error keeps its own text";

    // A task that returns nothing still needs a success to report, so its result has a value state
    // without a payload.
    auto nothing = fp::fromTask(std::async(std::launch::async, [] {}));
    EXPECT_TRUE(nothing.has_value());

    // A task whose value is a result gives that result unchanged, failure included.
    using Inner = std::expected<int, fp::AnyError>;
    auto inner = fp::fromTask(
        std::async(std::launch::async, [] { return Inner(std::unexpect, fp::AnyError::from(TestError{3})); }));
    // Guards against a result nested inside a result, which would make callers check for failure
    // twice.
    static_assert(std::is_same_v<decltype(inner), Inner>);
    ASSERT_FALSE(inner.has_value());
    EXPECT_EQ(inner.error().as<TestError>(), TestError{3});

    // The form with a function calls it once, before waiting.
    int made = 0;
    auto fromMaker = fp::fromTask([&] {
        ++made;
        return std::async(std::launch::async, [] { return std::string("made"); });
    });
    EXPECT_EQ(made, 1);
    EXPECT_EQ(fromMaker.value(), "made");

    std::promise<int> promise;
    std::shared_future<int> shared = promise.get_future().share();
    // Set before fromTask is called, since that call waits on this same thread and would otherwise
    // never return.
    promise.set_value(11);
    EXPECT_EQ(fp::fromTask(shared).value(), 11);
}

TEST(FpFromAsyncTest, ValueOrThrownError) {
    EXPECT_EQ(fp::fromAsync([] { return 4; }).value(), 4);
    // The exception is caught and kept with its type, so the caller can read the text "boom" and
    // also ask whether it holds a runtime_error.
    const auto failed = fp::fromAsync([]() -> int { throw std::runtime_error("boom"); });
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(failed.error().message(), "boom");
    EXPECT_TRUE(failed.error().holds<std::runtime_error>());
    EXPECT_TRUE(fp::fromAsync([] {}).has_value());
}

TEST(FpStreamTest, YieldReportsAndFinishing) {
    RecordingContinuation stream;
    EXPECT_EQ((fp::success<int, TestError>(stream, 1)), RecordingContinuation::Report::enqueued);
    EXPECT_EQ((fp::failure<int, TestError>(stream, TestError{2})), RecordingContinuation::Report::enqueued);
    // Yields 3 first and then ends the stream; in the opposite order the element would be refused
    // and taken would hold two entries.
    fp::finishWithSuccess<int, TestError>(stream, 3);
    ASSERT_EQ(stream.taken.size(), 3u);
    EXPECT_EQ(stream.taken[1].error(), TestError{2});
    EXPECT_EQ(stream.taken[2].value(), 3);
    EXPECT_TRUE(stream.finished);

    // An ended stream refuses the element and stays ended.
    fp::finishWithFailure<int, TestError>(stream, TestError{4});
    EXPECT_EQ(stream.taken.size(), 3u);
    EXPECT_TRUE(stream.finished);
    EXPECT_EQ((fp::success<int, TestError>(stream, 5)), RecordingContinuation::Report::terminated);
}

TEST(FpStreamTest, WorksOnABroadcast) {
    tamsel::platform::Broadcast<std::expected<int, TestError>> broadcast;
    // Subscribed before anything is sent, and read only after the broadcast has ended, so the
    // subscription has to keep both elements until next() asks for them.
    auto stream = broadcast.subscribe();
    fp::success<int, TestError>(broadcast, 1);
    fp::finishWithFailure<int, TestError>(broadcast, TestError{2});
    fp::finishWithSuccess<int, TestError>(broadcast, 3);  // already ended: nothing more arrives
    EXPECT_EQ(stream.next()->value(), 1);
    EXPECT_EQ(stream.next()->error(), TestError{2});
    // After the two kept elements next() gives an empty optional, which marks the end of the
    // stream, unlike the failure element just before it.
    EXPECT_FALSE(stream.next().has_value());
    EXPECT_TRUE(broadcast.isFinished());
}

TEST(FpPipeTest, ArgumentOrder) {
    auto describe = [](int x, int y) { return std::to_string(x) + "," + std::to_string(y); };
    auto describe3 = [](int x, int y, int z) {
        return std::to_string(x) + "," + std::to_string(y) + "," + std::to_string(z);
    };
    auto square = [](int x) { return x * x; };
    EXPECT_EQ(fp::pipe(3, square), 9);
    EXPECT_EQ(fp::pipeBack(3, square), 9);
    // The call made is describe(2, 1): the extra argument 2 comes first and the piped 1 goes last.
    // Below, 3 is piped behind 1 and 2 in the same way.
    EXPECT_EQ(fp::pipeLast(1, describe, 2), "2,1") << "the piped value becomes the last argument";
    EXPECT_EQ(fp::pipeLast(3, describe3, 1, 2), "1,2,3");
    EXPECT_EQ(fp::lift(square)(4), 16);
}
