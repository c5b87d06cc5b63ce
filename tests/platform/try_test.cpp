#include "platform/try.hpp"

#include <gtest/gtest.h>

#include <expected>
#include <memory>
#include <string>
#include <variant>

namespace {

struct Fault {
    int code = 0;
};

struct WrappedFault {
    std::string text;
};

std::expected<int, Fault> number(bool works) {
    if (!works) return std::unexpected(Fault{7});
    return 41;
}

std::expected<void, Fault> step(bool works, int& ran) {
    ++ran;
    if (!works) return std::unexpected(Fault{3});
    return {};
}

std::expected<std::unique_ptr<int>, Fault> owned(bool works) {
    if (!works) return std::unexpected(Fault{5});
    return std::make_unique<int>(9);
}

std::expected<int, Fault> plusOne(bool works) {
    return TAMSEL_TRY(number(works)) + 1;
}

std::expected<int, Fault> stepsThenTwo(bool first, bool second, int& ran) {
    TAMSEL_TRY(step(first, ran));
    TAMSEL_TRY(step(second, ran));
    return 2;
}

std::expected<std::unique_ptr<int>, Fault> ownedTwice(bool works) {
    auto pointer = TAMSEL_TRY(owned(works));
    *pointer *= 2;
    return pointer;
}

WrappedFault wrapped(Fault fault) {
    return WrappedFault{"fault " + std::to_string(fault.code)};
}

std::expected<int, WrappedFault> converted(bool works) {
    return TAMSEL_TRY_OR(number(works), wrapped);
}

std::expected<int, WrappedFault> convertedByLambda(bool works) {
    const std::string prefix = "while counting: ";
    return TAMSEL_TRY_OR(number(works),
                         [&](const Fault& fault) { return WrappedFault{prefix + std::to_string(fault.code)}; });
}

// A union of error types takes each member without a second form.
std::expected<int, std::variant<WrappedFault, Fault>> intoUnion(bool works) {
    return TAMSEL_TRY(number(works));
}

}  // namespace

TEST(Try, GivesTheValueOrReturnsTheError) {
    EXPECT_EQ(plusOne(true), 42);
    ASSERT_FALSE(plusOne(false));
    EXPECT_EQ(plusOne(false).error().code, 7);
}

TEST(Try, StopsAtTheFirstFailedVoidStep) {
    struct Case {
        bool first;
        bool second;
        int ran;
        int code;  // 0: succeeded
    };
    for (const Case& c : {Case{true, true, 2, 0}, Case{false, true, 1, 3}, Case{true, false, 2, 3}}) {
        SCOPED_TRACE(std::to_string(c.first) + std::to_string(c.second));
        int ran = 0;
        const auto result = stepsThenTwo(c.first, c.second, ran);
        EXPECT_EQ(ran, c.ran);
        EXPECT_EQ(result.has_value(), c.code == 0);
        EXPECT_EQ(result ? 0 : result.error().code, c.code);
    }
}

TEST(Try, MovesAValueThatCannotBeCopied) {
    auto result = ownedTwice(true);
    ASSERT_TRUE(result);
    EXPECT_EQ(**result, 18);
    EXPECT_EQ(ownedTwice(false).error().code, 5);
}

TEST(Try, ConvertsTheErrorOnTheWayUp) {
    EXPECT_EQ(converted(true), 41);
    EXPECT_EQ(converted(false).error().text, "fault 7");
    EXPECT_EQ(convertedByLambda(false).error().text, "while counting: 7");
    EXPECT_EQ(intoUnion(true), 41);
    ASSERT_FALSE(intoUnion(false));
    EXPECT_EQ(std::get<Fault>(intoUnion(false).error()).code, 7);
}

namespace {

// An error built from another, as a provider's error is built from a transport's.
struct CodedFault {
    explicit CodedFault(const Fault& fault) : code(fault.code * 10) {}
    int code;
};

}  // namespace

TEST(Try, TransformErrorConvertsTheErrorAndPassesTheValueOn) {
    using tamsel::platform::transformError;
    const std::expected<int, WrappedFault> byFunction = transformError(number(false), wrapped);
    EXPECT_EQ(byFunction.error().text, "fault 7");
    EXPECT_EQ(transformError(number(true), wrapped), 41);

    const std::expected<int, CodedFault> byType = transformError<CodedFault>(number(false));
    EXPECT_EQ(byType.error().code, 70);

    int ran = 0;
    const auto failedStep = transformError(step(false, ran), [](const Fault& fault) { return fault.code + 1; });
    EXPECT_EQ(failedStep.error(), 4);
    EXPECT_TRUE(transformError<CodedFault>(step(true, ran)));
    EXPECT_EQ(ran, 2);

    const auto moved = transformError(owned(true), wrapped);
    ASSERT_TRUE(moved);
    EXPECT_EQ(**moved, 9);
}
