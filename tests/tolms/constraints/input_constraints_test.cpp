/*
 * Checks how a list of input elements is turned into count ranges per kind, how bundles are
 * matched against those ranges, and how all of it is stored as JSON. An InputConstraint is one
 * accepted combination and an InputConstraints is an ordered list of alternatives, of which the
 * first that fits is chosen. Matching looks at the number of inputs of each kind, so the bundle
 * helper fills its lists with placeholders. The JSON tests pin the stored shape by literal strings
 * and then decode it back.
 */
#include "tolms/constraints/input_constraints.hpp"

#include <gtest/gtest.h>

#include <limits>

#include "platform/json.hpp"
#include "platform/json_fields.hpp"
#include "platform/json_record.hpp"

using namespace tolms;
using tamsel::platform::JsonError;
using tamsel::platform::JsonValue;

namespace {

using E = InputElement;

template <class T>
std::expected<T, JsonError> decode(std::string_view text) {
    auto document = tamsel::platform::parseJson(text);
    if (!document) {
        return std::unexpected(document.error());
    }
    return tamsel::platform::readJson<T>(JsonValue(*document));
}

std::string encode(const nlohmann::ordered_json& json) {
    return *tamsel::platform::writeJson(json);
}

// Builds a bundle from counts alone, in the order texts, images, positioned images, videos,
// audios; bundle(1, 0, 1) is one text and one positioned image. The contents are dummies and must
// not matter to a test that uses this.
InputBundle bundle(std::size_t texts, std::size_t images = 0, std::size_t positioned = 0, std::size_t videos = 0,
                   std::size_t audios = 0) {
    InputBundle b;
    b.texts.assign(texts, "");
    b.images.assign(images, PipelineInput::imageData("x", ImageFormat::png));
    b.positionedImages.assign(positioned, PositionedImageReference(PipelineInput::imageData("x", ImageFormat::png), 0));
    b.videos.assign(videos, PipelineInput::videoData("x", VideoFormat::mp4));
    b.audios.assign(audios, PipelineInput::audioData("x", AudioFormat::mp3));
    return b;
}

}  // namespace

TEST(InputRequirementsTest, DerivedRangesAndDescriptions) {
    struct Case {
        std::vector<InputElement> elements;
        std::string description;
    };
    // Ranges of the same kind are added end by end: one text plus 0-2 texts gives 1-3. Equal ends
    // shrink to one number, a kind with range 0-0 is left out, and the kinds appear in a fixed
    // order however the elements were listed, as the last case shows.
    const std::vector<Case> cases = {
        {{}, "no inputs"},
        {{E::text(), E::texts({0, 2})}, "1-3 texts"},
        {{E::text(), E::image()}, "1 text, 1 image"},
        {{E::images({0, 4})}, "0-4 images"},
        {{E::images({2, 2})}, "2 images"},
        {{E::videos({0, 0})}, "no inputs"},
        {{E::positionedImage(0), E::positionedImage(1)}, "2 positioned images"},
        {{E::text(), E::images({0, 3}), E::image()}, "1 text, 1-4 images"},
        {{E::audio(), E::video(), E::positionedImages({1, 2}), E::image(), E::text()},
         "1 text, 1 image, 1-2 positioned images, 1 video, 1 audio"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(InputConstraint(c.elements).requirements().description(), c.description);
    }

    // The video range shows that a kind without an element gets 0-0, meaning none accepted, not
    // unlimited.
    const InputRequirements derived = InputRequirements::fromElements({E::text(), E::images({0, 3}), E::image()});
    EXPECT_EQ(derived.textRange, CountRange(1, 1));
    EXPECT_EQ(derived.imageRange, CountRange(1, 4));
    EXPECT_EQ(derived.videoRange, CountRange(0, 0));
}

TEST(InputRequirementsTest, SumsBeyondTheIntegerRangeStopAtItsEnd) {
    constexpr auto max = std::numeric_limits<std::int64_t>::max();
    // The minimum adds up to 0 + 1 + 1 = 2, while the maximum would overflow and is held at the
    // largest int64 value. Five images therefore match and one does not.
    const InputConstraint huge({E::images({0, max}), E::images({1, max}), E::image()});
    EXPECT_EQ(huge.requirements().imageRange, CountRange(2, max));
    EXPECT_TRUE(huge.matches(bundle(0, 5)));
    EXPECT_FALSE(huge.matches(bundle(0, 1)));

    // Here the minimum saturates too, so the range stays valid with both ends at the maximum
    // instead of wrapping to a negative count.
    const InputConstraint impossible({E::images({max, max}), E::image()});
    EXPECT_EQ(impossible.requirements().imageRange, CountRange(max, max));
    EXPECT_FALSE(impossible.matches(bundle(0, 3)));
    EXPECT_THROW(CountRange(3, 1), std::invalid_argument);
}

TEST(InputConstraintsTest, FirstMatchFollowsListOrder) {
    const InputConstraints constraints{{E::text()}, {E::text(), E::images({0, 4})}};
    // One text fits both alternatives, since the second allows zero images; the earlier one wins,
    // so the order of the list is part of its meaning.
    ASSERT_TRUE(constraints.firstMatch(bundle(1)));
    EXPECT_EQ(*constraints.firstMatch(bundle(1)), constraints.constraints()[0]);
    EXPECT_EQ(*constraints.first(bundle(1, 2)), constraints.constraints()[1]);
    EXPECT_FALSE(constraints.firstMatch(bundle(2)));
    EXPECT_FALSE(constraints.matches(bundle(2)));
    EXPECT_TRUE(constraints.matches(bundle(1, 4)));
    EXPECT_FALSE(constraints.matches(bundle(1, 0, 1))) << "positioned images are their own kind";
    EXPECT_EQ(constraints.description(), "(1) 1 text or (2) 1 text, 0-4 images");

    // A combination without elements accepts exactly the empty bundle, whereas a list without
    // combinations, checked next, accepts nothing at all.
    const InputConstraint empty(std::vector<InputElement>{});
    EXPECT_TRUE(empty.matches(bundle(0)));
    EXPECT_FALSE(empty.matches(bundle(1)));

    const InputConstraints none;
    EXPECT_FALSE(none.firstMatch(bundle(0)));
    EXPECT_FALSE(none.matches(bundle(0)));
    EXPECT_EQ(none.description(), "no valid input combinations");
    // The numbering "(1) ... or (2) ..." is dropped when there is a single alternative.
    EXPECT_EQ((InputConstraints{{E::text(), E::videos({1, 3})}}.description()), "1 text, 1-3 videos");
}

TEST(InputElementTest, EqualityComparesCaseAndPayload) {
    EXPECT_EQ(E::images({1, 4}), E::images({1, 4}));
    EXPECT_NE(E::images({1, 4}), E::images({1, 3}));
    // Both accept exactly one image, yet they are different cases and so unequal; equality is not
    // about which bundles match.
    EXPECT_NE(E::images({1, 1}), E::image());
    EXPECT_NE(E::positionedImage(0), E::positionedImage(1));
    EXPECT_NE(E::image(), E::positionedImage(0));
    EXPECT_NE(E::text(TextConstraints{.maxTokens = 1}), E::text());
}

TEST(InputElementTest, JsonFormRoundTrips) {
    const ImageConstraints png{.formats = std::set<ImageFormat>{ImageFormat::png}};
    const InputConstraints constraints{
        {E::text(TextConstraints{.maxTokens = 10}), E::images({0, 4}, png)},
        {E::positionedImage(0.5, png), E::positionedImages({1, 2}), E::video(), E::videos({0, 1}), E::audio(),
         E::audios({0, 2}), E::texts({1, 2})},
    };
    const std::string json = encode(tamsel::platform::jsonOf(constraints));
    // The case name is the key, and its payload sits under "_0" and "_1" by position, except that
    // a position value is called "at". A count range is a two-number array.
    EXPECT_TRUE(json.starts_with(
        R"({"constraints":[{"elements":[{"text":{"_0":{"maxTokens":10}}},{"images":{"_0":[0,4],"_1":{"formats":["png"],)"
        R"("minWidth":256)"))
        << json;
    EXPECT_NE(json.find(R"({"positionedImage":{"at":0.5,"_1":{)"), std::string::npos);
    // The derived ranges are stored beside the elements; these belong to the first combination,
    // one text and 0-4 images.
    EXPECT_NE(json.find(R"("requirements":{"textRange":[1,1],"imageRange":[0,4],"positionedImageRange":[0,0],)"
                        R"("videoRange":[0,0],"audioRange":[0,0]})"),
              std::string::npos);
    const auto decoded = decode<InputConstraints>(json);
    ASSERT_TRUE(decoded.has_value()) << decoded.error().message();
    EXPECT_EQ(*decoded, constraints);
}

TEST(InputElementTest, DecodingNeedsExactlyOneCaseKey) {
    // Only known case names are counted: two of them are an error, as is none, but an unknown key
    // beside a known one is ignored, as "comment" shows below.
    const auto two = decode<InputElement>(R"({"text":{"_0":{}},"image":{"_0":{}}})");
    ASSERT_FALSE(two.has_value());
    EXPECT_EQ(two.error().detail, "Invalid number of keys found, expected one.");
    EXPECT_FALSE(decode<InputElement>(R"({})").has_value());
    EXPECT_FALSE(decode<InputElement>(R"({"picture":{"_0":{}}})").has_value()) << "an unknown case name";
    EXPECT_EQ(decode<InputElement>(R"({"text":{"_0":{}},"comment":"x"})"), E::text());

    // The reversed range [3,1] has to come back as an error value, although constructing such a
    // CountRange throws. The other cases break the range array, leave out a required payload or
    // field, or use a wrong type or format.
    const char* const bad[] = {
        R"({"images":{"_0":[3,1],"_1":{"minWidth":1,"maxWidth":2,"minHeight":1,"maxHeight":2,"matchOutputResolution":false}}})",
        R"({"images":{"_0":[1],"_1":{"minWidth":1,"maxWidth":2,"minHeight":1,"maxHeight":2,"matchOutputResolution":false}}})",
        R"({"images":{"_0":[1,"2"],"_1":{"minWidth":1,"maxWidth":2,"minHeight":1,"maxHeight":2,"matchOutputResolution":false}}})",
        R"({"images":{"_0":[1,2]}})",
        R"({"image":{"_0":{}}})",
        R"({"positionedImage":{"_1":{"minWidth":1,"maxWidth":2,"minHeight":1,"maxHeight":2,"matchOutputResolution":false}}})",
        R"({"video":[]})",
        R"({"audio":{"_0":{"formats":["mp5"]}}})",
    };
    for (const char* text : bad) {
        EXPECT_FALSE(decode<InputElement>(text).has_value()) << text;
    }
    EXPECT_TRUE(decode<InputElement>(R"({"videos":{"_0":[1,2,3],"_1":{}}})").has_value())
        << "an array beginning with two integers";
}

TEST(InputConstraintTest, DecodedRequirementsAreKeptAsStored) {
    // The element alone would give a text range of 1-1, but the stored 0-5 is kept and three texts
    // match. Matching thus relies on the stored ranges, and JSON edited by hand must keep both
    // parts in step.
    const auto decoded = decode<InputConstraint>(
        R"({"elements":[{"text":{"_0":{}}}],"requirements":{"textRange":[0,5],"imageRange":[0,0],)"
        R"("positionedImageRange":[0,0],"videoRange":[0,0],"audioRange":[0,0]}})");
    ASSERT_TRUE(decoded.has_value());
    EXPECT_EQ(decoded->requirements().textRange, CountRange(0, 5));
    EXPECT_TRUE(decoded->matches(bundle(3)));
    EXPECT_FALSE(decode<InputConstraint>(R"({"elements":[]})").has_value()) << "requirements are required";
    EXPECT_FALSE(decode<InputConstraints>(R"({"constraints":{}})").has_value());
}
