/*
 * Checks how a specification of bounds per kind judges the counts of a selection, by running a
 * table of cases through one parameterized test. A case turns its counts into a summary and asks
 * the specification for its first violation, which must equal the expected one, or nothing when
 * the counts pass. The specifications are shared constants defined ahead of the table. Two short
 * tests after it pin the text of one enum value and the equality of operations.
 */
#include <gtest/gtest.h>

#include "platform/enum_text.hpp"
#include "records/ruck_operation.hpp"
#include "records/tolms_specification.hpp"

namespace tamsel::records {
namespace {

using records::Tolm;
using Rule = TolmsSpecification::Rule;
using Violation = TolmsSpecification::Violation;

TolmsSummary summary(std::map<Tolm::Kind, std::size_t> counts) {
    return TolmsSummary::fromCounts(counts);
}

// One row of the table; an empty `expected` means that the counts satisfy the specification.
struct SpecificationCase {
    const char* name;
    TolmsSpecification specification;
    std::map<Tolm::Kind, std::size_t> counts;
    std::optional<Violation> expected;
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const SpecificationCase& c, std::ostream* out) {
    *out << c.name;
}

class FirstViolationTest : public ::testing::TestWithParam<SpecificationCase> {};

TEST_P(FirstViolationTest, FindsTheViolatedBound) {
    const SpecificationCase& c = GetParam();
    EXPECT_EQ(c.specification.firstViolation(summary(c.counts)), c.expected);
}

const TolmsSpecification kUpToFourImages = TolmsSpecification::textsAndImages(Rule::unlimited(), Rule::atMost(4));
const TolmsSpecification kTextAndSomeImages = TolmsSpecification::textsAndImages(Rule::atLeast(1), Rule::from(1, 3));
// Built straight from a map that lists image alone, so text and video have no rule of their own
// here.
const TolmsSpecification kTwoImages{
    {{Tolm::Kind::image, {{TolmsSpecification::Specifiable::count, Rule::exactly(2)}}}}};
const TolmsSpecification kAnything = TolmsSpecification::textsAndImages(Rule::unlimited(), Rule::unlimited());

constexpr auto text = Tolm::Kind::text;
constexpr auto image = Tolm::Kind::image;
constexpr auto video = Tolm::Kind::video;
constexpr auto tooFew = Violation::Kind::tooFew;
constexpr auto tooMany = Violation::Kind::tooMany;

// A violation holds the breach, the kind concerned, the count found and the bound broken: five
// images against at most four give tooMany, image, 5, 4. An empty kind means the selection as a
// whole, which needs at least one item even under unlimited rules. A kind without a rule has an
// upper bound of zero, while a listed kind missing from the counts is judged as zero. Case names
// become part of the test names, so they must be unique and made of letters, digits or
// underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, FirstViolationTest,
    ::testing::Values(
        SpecificationCase{
            "emptySelectionFailsEvenUnlimitedRules", kAnything, {}, Violation{tooFew, std::nullopt, 0, 1}},
        SpecificationCase{
            "emptyCountsAreAnEmptySelection", kAnything, {{text, 0}}, Violation{tooFew, std::nullopt, 0, 1}},
        SpecificationCase{"withinTheImageLimit", kUpToFourImages, {{text, 1}, {image, 4}}, std::nullopt},
        SpecificationCase{"aboveTheImageLimit", kUpToFourImages, {{image, 5}}, Violation{tooMany, image, 5, 4}},
        SpecificationCase{
            "unlistedKindIsNone", kUpToFourImages, {{text, 1}, {video, 1}}, Violation{tooMany, video, 1, 0}},
        SpecificationCase{
            "listedKindMissingCountsAsZero", kTextAndSomeImages, {{image, 2}}, Violation{tooFew, text, 0, 1}},
        SpecificationCase{
            "rangeUpperBound", kTextAndSomeImages, {{text, 1}, {image, 4}}, Violation{tooMany, image, 4, 3}},
        SpecificationCase{"rangeLowerBound", kTextAndSomeImages, {{text, 2}}, Violation{tooFew, image, 0, 1}},
        SpecificationCase{"withinTheRange", kTextAndSomeImages, {{text, 2}, {image, 3}}, std::nullopt},
        SpecificationCase{"exactlyBelow", kTwoImages, {{image, 1}}, Violation{tooFew, image, 1, 2}},
        SpecificationCase{"exactlyAbove", kTwoImages, {{image, 3}}, Violation{tooMany, image, 3, 2}},
        SpecificationCase{"zeroCountOfUnlistedKindIsFine", kTwoImages, {{image, 2}, {video, 0}}, std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(TolmsSpecificationTest, TheCountIsWrittenAsCount) {
    EXPECT_EQ(platform::rawValue(TolmsSpecification::Specifiable::count), "count");
}

TEST(RuckOperationTest, TransitionsAreEqualOnlyWithTheSameImageCount) {
    EXPECT_EQ(RuckOperation::generateTransition(2), RuckOperation::generateTransition(2));
    EXPECT_NE(RuckOperation::generateTransition(2), RuckOperation::generateTransition(3));
    // A transition of zero images is still a transition and differs from a video.
    EXPECT_NE(RuckOperation::generateTransition(0), RuckOperation::generateVideo());
}

}  // namespace
}  // namespace tamsel::records
