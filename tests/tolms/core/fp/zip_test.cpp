/*
 * Checks how several results are combined into one: values become a flat tuple in argument order,
 * and among failures the leftmost argument decides. The flatten tests pass finished results, while
 * the flattenAsync tests pass operations and use latches, semaphores and atomic flags to force a
 * particular timing. Because the operations block on one another, a version that ran them one by
 * one would hang instead of failing an assertion. The last tests cover stop tokens and exceptions.
 */
#include "tolms/core/fp.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <semaphore>
#include <stop_token>
#include <string>
#include <tuple>
#include <vector>

namespace fp = tolms::fp;

namespace {

struct TestError {
    int code = 0;
    friend bool operator==(const TestError&, const TestError&) = default;
};

// Fixes the error type, so that inputs with different value types can still be combined.
template <class T>
using R = std::expected<T, TestError>;

R<int> fail(int code) {
    return std::unexpected(TestError{code});
}

}  // namespace

TEST(FpFlattenTest, ValuesInArgumentOrderAsAFlatTuple) {
    const auto two = fp::flatten(R<int>(1), R<std::string>("b"));
    EXPECT_EQ(two.value(), std::make_tuple(1, std::string("b")));

    const auto three = fp::flatten(R<int>(1), R<double>(2.5), R<char>('c'));
    static_assert(std::is_same_v<decltype(three)::value_type, std::tuple<int, double, char>>, "a flat triple");
    EXPECT_EQ(three.value(), std::make_tuple(1, 2.5, 'c'));

    // Ten different value types, so a swapped or nested position would show up as a type or value
    // mismatch.
    const auto ten = fp::flatten(R<int>(1), R<long>(2), R<short>(3), R<char>('4'), R<std::string>("5"), R<double>(6),
                                 R<float>(7), R<unsigned>(8), R<bool>(true), R<std::vector<int>>(std::vector{10}));
    EXPECT_EQ(ten.value(),
              std::make_tuple(1, 2L, short{3}, '4', std::string("5"), 6.0, 7.0f, 8u, true, std::vector{10}));

    // A void result still takes up position 0, which is why the int 4 is read from position 1.
    const auto withVoid = fp::flatten(std::expected<void, TestError>(), R<int>(4));
    EXPECT_EQ(std::get<1>(withVoid.value()), 4);
}

TEST(FpFlattenTest, TheLowestNumberedFailureWins) {
    struct Case {
        std::vector<R<int>> inputs;
        int expectedError;
    };
    // In the first row both 2 and 3 fail and 2 is expected, because its argument comes earlier;
    // the third row shows that a failure in last place is still found.
    const std::vector<Case> cases = {
        {{R<int>(1), fail(2), fail(3)}, 2},
        {{fail(1), fail(2), fail(3)}, 1},
        {{R<int>(1), R<int>(2), fail(3)}, 3},
    };
    for (const Case& c : cases) {
        const auto result = fp::flatten(c.inputs[0], c.inputs[1], c.inputs[2]);
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error(), TestError{c.expectedError});
    }
}

TEST(FpFlattenAsyncTest, OperationsThatWaitForEachOtherAllComplete) {
    // Each operation waits until every other one has started: run one after another, this would
    // never finish.
    std::latch allStarted(4);
    auto operation = [&](int value) {
        return [&allStarted, value]() -> R<int> {
            allStarted.arrive_and_wait();
            return value;
        };
    };
    const auto result = fp::flattenAsync(operation(1), operation(2), operation(3), operation(4));
    EXPECT_EQ(result.value(), std::make_tuple(1, 2, 3, 4));

    // Two operations that each wait for the other's flag.
    std::binary_semaphore firstFlag(0);
    std::binary_semaphore secondFlag(0);
    const auto pair = fp::flattenAsync(
        [&]() -> R<std::string> {
            // Each side releases its own flag before it waits for the other's. Waiting first on
            // both sides would deadlock, as both semaphores start at 0.
            firstFlag.release();
            secondFlag.acquire();
            return "first";
        },
        [&]() -> R<std::string> {
            secondFlag.release();
            firstFlag.acquire();
            return "second";
        });
    EXPECT_EQ(pair.value(), std::make_tuple(std::string("first"), std::string("second")));
}

TEST(FpFlattenAsyncTest, ErrorFollowsArgumentOrderNotTime) {
    // The second operation fails at once; the first fails only after the second has finished,
    // with another error. The first one's error is returned, after it has finished.
    std::binary_semaphore secondDone(0);
    std::atomic<bool> firstFinished{false};
    const auto result = fp::flattenAsync(
        [&]() -> R<int> {
            // Blocks until the second operation has signalled, so the failure with code 2 is under
            // way before code 1 exists.
            secondDone.acquire();
            firstFinished = true;
            return fail(1);
        },
        [&]() -> R<int> {
            secondDone.release();
            return fail(2);
        });
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), TestError{1});
    // Holds only if the call waited for the slower operation and did not return on the early
    // failure.
    EXPECT_TRUE(firstFinished);
}

TEST(FpFlattenAsyncTest, AFailureNeitherCancelsNorSkipsTheOthers) {
    // The first operation fails at once; the second keeps running until the first has failed,
    // and the call waits for it.
    std::binary_semaphore firstFailed(0);
    std::atomic<bool> secondFinished{false};
    std::atomic<bool> secondSawStop{false};
    const auto result = fp::flattenAsync(
        [&]() -> R<int> {
            firstFailed.release();
            return fail(1);
        },
        [&](std::stop_token stop) -> R<int> {
            firstFailed.acquire();
            // Read after the first operation has signalled, to see whether its failure leads to a
            // stop request for the others.
            secondSawStop = stop.stop_requested();
            secondFinished = true;
            return 2;
        });
    EXPECT_TRUE(secondFinished);
    EXPECT_FALSE(secondSawStop);
    EXPECT_EQ(result.error(), TestError{1});
}

TEST(FpFlattenAsyncTest, ACancelledCallerStillRunsAndZipsEveryOperation) {
    std::stop_source caller;
    // Requested before the call, so the operations start with a token that is already stopped.
    caller.request_stop();
    std::atomic<int> ran{0};
    // Returning the token's state as the value lets the final tuple show what each operation saw.
    auto observe = [&](std::stop_token stop) -> R<bool> {
        ++ran;
        return stop.stop_requested();
    };
    const auto result = fp::flattenAsync(caller.get_token(), observe, observe, [&]() -> R<std::string> {
        ++ran;
        return "no token";
    });
    // Two runs of observe plus the lambda without a token parameter: a stopped caller does not
    // keep operations from starting, and the outcome is still a success.
    EXPECT_EQ(ran, 3);
    EXPECT_EQ(result.value(), std::make_tuple(true, true, std::string("no token")));
}

TEST(FpFlattenAsyncTest, AnOperationThatThrowsReachesTheCallerAfterAllFinish) {
    std::atomic<bool> otherFinished{false};
    // An exception is not turned into a failed result here, because TestError could not hold it;
    // it is rethrown to the caller.
    EXPECT_THROW(fp::flattenAsync([]() -> R<int> { throw std::runtime_error("broken"); },
                                  [&]() -> R<int> {
                                      otherFinished = true;
                                      return 1;
                                  }),
                 std::runtime_error);
    // Checked once the exception has arrived, so the other operation must have ended before the
    // rethrow. That also matters for lifetime, since its lambda refers to locals of this test.
    EXPECT_TRUE(otherFinished);
}
