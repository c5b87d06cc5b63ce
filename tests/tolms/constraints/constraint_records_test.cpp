/*
 * Pins the JSON form of the text, image, video and audio limit records: which keys are written, in
 * what order, and which input the decoder refuses. A record becomes text through jsonOf and
 * encode, and text becomes a record again through decode, so both directions are held against
 * literal strings. Unset optional limits leave no key behind, while the image record also has
 * bounds and a flag that must be present. The tests share no state and may run in any order.
 */
#include "tolms/constraints/constraint_records.hpp"

#include <gtest/gtest.h>

#include "platform/json.hpp"
#include "platform/json_fields.hpp"
#include "platform/json_record.hpp"

using namespace tolms;
using tamsel::platform::JsonError;
using tamsel::platform::JsonValue;

namespace {

// Chains the two steps that can fail, so a syntax error from parseJson and a field error from
// readJson both arrive as a JsonError. The result can be compared directly with a record, because
// a std::expected holding an error is unequal to a plain value.
template <class Record>
std::expected<Record, JsonError> decode(std::string_view text) {
    auto document = tamsel::platform::parseJson(text);
    if (!document) {
        return std::unexpected(document.error());
    }
    return tamsel::platform::readJson<Record>(JsonValue(*document));
}

// The ordered_json parameter matters: it keeps keys in insertion order, whereas plain
// nlohmann::json sorts them, and the literal strings below could then no longer check field order.
std::string encode(const nlohmann::ordered_json& json) {
    return *tamsel::platform::writeJson(json);
}

}  // namespace

TEST(ConstraintRecordsTest, NoneValuesEncodeAndDecodeBack) {
    EXPECT_EQ(encode(tamsel::platform::jsonOf(TextConstraints::none())), "{}");
    EXPECT_EQ(encode(tamsel::platform::jsonOf(VideoConstraints::none())), "{}");
    EXPECT_EQ(encode(tamsel::platform::jsonOf(AudioConstraints::none())), "{}");
    EXPECT_EQ(decode<TextConstraints>("{}"), TextConstraints::none());
    EXPECT_EQ(decode<VideoConstraints>("{}"), VideoConstraints::none());
    EXPECT_EQ(decode<AudioConstraints>("{}"), AudioConstraints::none());
    // A null limit counts as an absent one, and a key the record does not know is skipped.
    EXPECT_EQ(decode<TextConstraints>(R"({"maxTokens":null,"other":1})"), TextConstraints::none());

    // Unlike the other kinds, images without special limits still carry size bounds, so their
    // empty form is not "{}".
    EXPECT_EQ(encode(tamsel::platform::jsonOf(ImageConstraints::none())),
              R"({"minWidth":256,"maxWidth":7680,"minHeight":256,"maxHeight":7680,"matchOutputResolution":false})");
    EXPECT_EQ(decode<ImageConstraints>(encode(tamsel::platform::jsonOf(ImageConstraints::none()))),
              ImageConstraints::none());
}

TEST(ConstraintRecordsTest, FullRecordsRoundTripInFieldOrder) {
    const ImageConstraints image{.formats = std::set<ImageFormat>{ImageFormat::png, ImageFormat::jpeg},
                                 .minWidth = 300,
                                 .maxWidth = 200,  // kept as given, even above the maximum
                                 .minHeight = 1,
                                 .maxHeight = 2,
                                 .maxBytes = 10,
                                 .matchOutputResolution = true};
    // The formats were given as png, jpeg but come out as jpeg, png: std::set iterates in its own
    // order, which makes the text independent of how the set was filled.
    EXPECT_EQ(encode(tamsel::platform::jsonOf(image)),
              R"({"formats":["jpeg","png"],"minWidth":300,"maxWidth":200,"minHeight":1,"maxHeight":2,"maxBytes":10,)"
              R"("matchOutputResolution":true})");
    EXPECT_EQ(decode<ImageConstraints>(encode(tamsel::platform::jsonOf(image))), image);

    const VideoConstraints video{.formats = std::set<VideoFormat>{VideoFormat::webm},
                                 .minWidth = 1,
                                 .maxWidth = std::nullopt,
                                 .minHeight = std::nullopt,
                                 .maxHeight = 4,
                                 .minDuration = 0.5,
                                 .maxDuration = 10,
                                 .maxBytes = 5};
    // The unset maxWidth and minHeight vanish instead of becoming null, and the whole duration 10
    // is written without ".0".
    EXPECT_EQ(encode(tamsel::platform::jsonOf(video)),
              R"({"formats":["webm"],"minWidth":1,"maxHeight":4,"minDuration":0.5,"maxDuration":10,"maxBytes":5})");
    EXPECT_EQ(decode<VideoConstraints>(encode(tamsel::platform::jsonOf(video))), video);

    const AudioConstraints audio{.formats = std::set<AudioFormat>{}, .minDuration = 1, .maxDuration = 2, .maxBytes = 3};
    // An empty format set is written as [], because dropping the key would turn it into an unset
    // one on the way back.
    EXPECT_EQ(encode(tamsel::platform::jsonOf(audio)),
              R"({"formats":[],"minDuration":1,"maxDuration":2,"maxBytes":3})");
    EXPECT_EQ(decode<AudioConstraints>(encode(tamsel::platform::jsonOf(audio))), audio);

    const TextConstraints text{.maxTokens = 100, .maxBytes = 400};
    EXPECT_EQ(encode(tamsel::platform::jsonOf(text)), R"({"maxTokens":100,"maxBytes":400})");
}

TEST(ConstraintRecordsTest, FormatSetsCompareAsSets) {
    const auto a = decode<ImageConstraints>(
        R"({"formats":["png","jpeg"],"minWidth":1,"maxWidth":2,"minHeight":1,"maxHeight":2,"matchOutputResolution":false})");
    const auto b = decode<ImageConstraints>(
        R"({"formats":["jpeg","png","png"],"minWidth":1,"maxWidth":2,"minHeight":1,"maxHeight":2,"matchOutputResolution":false})");
    const auto empty = decode<ImageConstraints>(
        R"({"formats":[],"minWidth":1,"maxWidth":2,"minHeight":1,"maxHeight":2,"matchOutputResolution":false})");
    const auto absent = decode<ImageConstraints>(
        R"({"minWidth":1,"maxWidth":2,"minHeight":1,"maxHeight":2,"matchOutputResolution":false})");
    ASSERT_TRUE(a && b && empty && absent);
    // Order and repetition in the array are lost in the set: png, jpeg and jpeg, png, png are the
    // same two formats.
    EXPECT_EQ(*a, *b);
    EXPECT_NE(*empty, *absent) << "an empty set is not an absent one";

    EXPECT_EQ(decode<VideoConstraints>(R"({"maxDuration":10})"), decode<VideoConstraints>(R"({"maxDuration":10.0})"));
    // Video bounds are optional one by one, so a missing minWidth stays unset; for images the same
    // omission is an error.
    const auto boundless = decode<VideoConstraints>(R"({"formats":["mp4"]})");
    ASSERT_TRUE(boundless);
    EXPECT_FALSE(boundless->minWidth.has_value());
}

TEST(ConstraintRecordsTest, BadInputFailsToDecode) {
    // The first four cases also lack "formats", which is allowed, so what fails there is the part
    // named beside each. One unknown format such as svg spoils the whole record; it is not dropped
    // from the set.
    const char* const imageCases[] = {
        R"({"minWidth":1,"maxWidth":2,"minHeight":1,"maxHeight":2})",                                 // no flag
        R"({"maxWidth":2,"minHeight":1,"maxHeight":2,"matchOutputResolution":true})",                 // no minWidth
        R"({"minWidth":"1","maxWidth":2,"minHeight":1,"maxHeight":2,"matchOutputResolution":true})",  // string
        R"({"minWidth":1,"maxWidth":2,"minHeight":1,"maxHeight":2,"matchOutputResolution":1})",       // not a bool
        R"({"formats":["png","svg"],"minWidth":1,"maxWidth":2,"minHeight":1,"maxHeight":2,"matchOutputResolution":true})",
        R"({"formats":"png","minWidth":1,"maxWidth":2,"minHeight":1,"maxHeight":2,"matchOutputResolution":true})",
        R"([])",
        R"({"minWidth":1,)",  // truncated
    };
    for (const char* text : imageCases) {
        EXPECT_FALSE(decode<ImageConstraints>(text).has_value()) << text;
    }
    EXPECT_FALSE(decode<VideoConstraints>(R"({"formats":["MP4"]})").has_value()) << "raw values are case-sensitive";
    EXPECT_FALSE(decode<AudioConstraints>(R"({"maxDuration":"long"})").has_value());
    // Token limits are whole numbers: 1.5 is refused, not rounded.
    EXPECT_FALSE(decode<TextConstraints>(R"({"maxTokens":1.5})").has_value());
}
