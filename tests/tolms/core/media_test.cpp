/*
 * Checks how media formats, aspect ratios, resolutions, size limits and scale modes turn into text
 * or JSON and back. Most tests walk a local table: each row is pushed through the functions under
 * test, with SCOPED_TRACE naming the row in a failure message. The format tests pin down raw texts
 * first, then the looser MIME and extension lookups, then JSON, which follows the raw texts. The
 * ratio tests rest on greatestCommonDivisor, whose sign decides the sign of the stored numbers,
 * and the resolution tests compare against those ratios. The tests share no state, so their order
 * does not matter.
 */
#include "tolms/core/media.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>
#include <unordered_set>

#include "platform/enum_text.hpp"
#include "platform/json.hpp"
#include "platform/json_fields.hpp"
#include "platform/json_record.hpp"

namespace tolms {
namespace {

using tamsel::platform::allCases;
using tamsel::platform::fromRawValue;
using tamsel::platform::JsonError;
using tamsel::platform::jsonOf;
using tamsel::platform::JsonValue;
using tamsel::platform::jsonValueOf;
using tamsel::platform::parseJson;
using tamsel::platform::rawValue;
using tamsel::platform::readJson;

// Tables are in declaration order, because row i is compared with allCases()[i]. Adding or moving
// a case means editing the matching row here too.
TEST(MediaFormats, OwnTextsPerCase) {
    struct Row {
        std::string_view raw, mime;
    };
    const Row images[] = {{"jpeg", "image/jpeg"}, {"png", "image/png"},   {"webp", "image/webp"}, {"gif", "image/gif"},
                          {"tiff", "image/tiff"}, {"heic", "image/heic"}, {"bmp", "image/bmp"}};
    // Must be an ASSERT: it leaves the test on a mismatch, where the loop below would otherwise
    // index past the end of a shorter allCases().
    ASSERT_EQ(ImageFormat::allCases().size(), std::size(images));
    // The free template and the static member have to list the same cases in the same order.
    EXPECT_EQ(allCases<ImageFormat>(), ImageFormat::allCases());
    for (std::size_t i = 0; i < std::size(images); ++i) {
        const ImageFormat format = ImageFormat::allCases()[i];
        EXPECT_EQ(rawValue(format), images[i].raw);
        EXPECT_EQ(rawValue(format), images[i].raw);
        // For images the file extension equals the raw text, so jpeg yields "jpeg" rather than
        // "jpg", although "jpg" is accepted as input by fromFileExtension.
        EXPECT_EQ(format.fileExtension(), images[i].raw);
        EXPECT_EQ(format.mimeType(), images[i].mime);
        EXPECT_EQ(fromRawValue<ImageFormat>(images[i].raw), format);
        EXPECT_EQ(fromRawValue<ImageFormat>(images[i].raw), format);
    }
    // The prefix differs between formats, so the identifier cannot be built by putting one fixed
    // prefix before the raw text.
    EXPECT_EQ(ImageFormat(ImageFormat::gif).typeIdentifier(), "com.compuserve.gif");
    EXPECT_EQ(ImageFormat(ImageFormat::bmp).typeIdentifier(), "com.microsoft.bmp");
    EXPECT_EQ(ImageFormat(ImageFormat::jpeg).typeIdentifier(), "public.jpeg");

    // Several subtypes differ from the raw text, such as mov with "video/quicktime" and mkv with
    // "video/x-matroska", so the MIME type needs its own mapping.
    const Row videos[] = {{"mp4", "video/mp4"},
                          {"mov", "video/quicktime"},
                          {"webm", "video/webm"},
                          {"avi", "video/x-msvideo"},
                          {"mkv", "video/x-matroska"}};
    ASSERT_EQ(VideoFormat::allCases().size(), std::size(videos));
    EXPECT_EQ(allCases<VideoFormat>(), VideoFormat::allCases());
    for (std::size_t i = 0; i < std::size(videos); ++i) {
        EXPECT_EQ(rawValue(VideoFormat::allCases()[i]), videos[i].raw);
        EXPECT_EQ(VideoFormat::allCases()[i].mimeType(), videos[i].mime);
        EXPECT_EQ(fromRawValue<VideoFormat>(videos[i].raw), VideoFormat::allCases()[i]);
    }

    const Row audios[] = {{"mp3", "audio/mpeg"},  {"wav", "audio/wav"}, {"aac", "audio/aac"},
                          {"flac", "audio/flac"}, {"ogg", "audio/ogg"}, {"m4a", "audio/m4a"}};
    ASSERT_EQ(AudioFormat::allCases().size(), std::size(audios));
    EXPECT_EQ(allCases<AudioFormat>(), AudioFormat::allCases());
    for (std::size_t i = 0; i < std::size(audios); ++i) {
        EXPECT_EQ(rawValue(AudioFormat::allCases()[i]), audios[i].raw);
        EXPECT_EQ(AudioFormat::allCases()[i].mimeType(), audios[i].mime);
        EXPECT_EQ(fromRawValue<AudioFormat>(audios[i].raw), AudioFormat::allCases()[i]);
    }
}

// Raw lookup is an exact match without aliases: "jpg" fails here but succeeds as a file extension,
// and an empty text gives no case.
TEST(MediaFormats, RawValuesAreCaseSensitive) {
    EXPECT_FALSE(fromRawValue<ImageFormat>("JPEG"));
    EXPECT_FALSE(fromRawValue<ImageFormat>("jpg"));
    EXPECT_FALSE(fromRawValue<VideoFormat>("MP4"));
    EXPECT_FALSE(fromRawValue<AudioFormat>(""));
}

// The MIME lookup ignores letter case and knows aliases, but it compares the whole string: a
// parameter such as "; charset=binary" or a space at either end gives no result. Each row goes
// through all three parsers, so a type known to one medium must also be refused by the other two.
TEST(MediaFormats, FromMimeType) {
    struct Case {
        std::string_view mime;
        // An empty optional, written {} in the rows, means that this medium must not recognise the
        // text.
        std::optional<ImageFormat> image;
        std::optional<VideoFormat> video;
        std::optional<AudioFormat> audio;
    };
    const Case cases[] = {
        {"IMAGE/JPG", ImageFormat::jpeg, {}, {}},
        {"image/jpeg", ImageFormat::jpeg, {}, {}},
        {"image/jpeg; charset=binary", {}, {}, {}},
        {" image/png", {}, {}, {}},
        {"image/png ", {}, {}, {}},
        {"image/svg+xml", {}, {}, {}},
        {"image/tiff", ImageFormat::tiff, {}, {}},
        {"video/avi", {}, VideoFormat::avi, {}},
        {"video/x-msvideo", {}, VideoFormat::avi, {}},
        {"Video/QuickTime", {}, VideoFormat::mov, {}},
        {"audio/x-m4a", {}, {}, AudioFormat::m4a},
        {"audio/mp4", {}, {}, AudioFormat::m4a},
        {"audio/mp3", {}, {}, AudioFormat::mp3},
        {"audio/wave", {}, {}, AudioFormat::wav},
        {"audio/x-wav", {}, {}, AudioFormat::wav},
        {"video/mp4", {}, VideoFormat::mp4, {}},
        {"", {}, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mime);
        EXPECT_EQ(ImageFormat::fromMimeType(c.mime), c.image);
        EXPECT_EQ(VideoFormat::fromMimeType(c.mime), c.video);
        EXPECT_EQ(AudioFormat::fromMimeType(c.mime), c.audio);
    }
    // Aliases are not remembered. "audio/mp4" parses to m4a, which writes "audio/m4a", and
    // "video/avi" comes back as "video/x-msvideo".
    EXPECT_EQ(AudioFormat(AudioFormat::m4a).mimeType(), "audio/m4a");
    EXPECT_EQ(VideoFormat(VideoFormat::avi).mimeType(), "video/x-msvideo");
}

// Extensions are matched without regard to letter case and with the short forms "jpg" and "tif".
// The argument must be the bare extension: ".jpg" with its dot and the path "../x.png" both yield
// nothing.
TEST(MediaFormats, FromFileExtension) {
    struct Case {
        std::string_view extension;
        std::optional<ImageFormat> image;
        std::optional<VideoFormat> video;
        std::optional<AudioFormat> audio;
    };
    const Case cases[] = {
        {"JPG", ImageFormat::jpeg, {}, {}},
        {"jpeg", ImageFormat::jpeg, {}, {}},
        {"tif", ImageFormat::tiff, {}, {}},
        {"TIFF", ImageFormat::tiff, {}, {}},
        {"heic", ImageFormat::heic, {}, {}},
        {"", {}, {}, {}},
        {".jpg", {}, {}, {}},
        {"svg", {}, {}, {}},
        {"mov", {}, VideoFormat::mov, {}},
        {"MKV", {}, VideoFormat::mkv, {}},
        {"mp4", {}, VideoFormat::mp4, {}},
        {"m4a", {}, {}, AudioFormat::m4a},
        {"ogg", {}, {}, AudioFormat::ogg},
        {"../x.png", {}, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.extension);
        // "mp4" belongs to video alone and "m4a" to audio alone, so asking all three parsers shows
        // that no extension is claimed twice.
        EXPECT_EQ(ImageFormat::fromFileExtension(c.extension), c.image);
        EXPECT_EQ(VideoFormat::fromFileExtension(c.extension), c.video);
        EXPECT_EQ(AudioFormat::fromFileExtension(c.extension), c.audio);
    }
}

// JSON uses the strict raw text in both directions. The aliases and case folding of the MIME and
// extension lookups do not apply, so "jpg" and "PNG" are refused just like a number or null.
TEST(MediaFormats, JsonIsTheRawValueAndNothingElse) {
    EXPECT_EQ(jsonValueOf<nlohmann::ordered_json>(ImageFormat(ImageFormat::webp)), "webp");
    EXPECT_EQ(jsonValueOf<nlohmann::ordered_json>(AudioFormat(AudioFormat::flac)), "flac");

    const nlohmann::json good = "mkv";
    EXPECT_EQ(VideoFormat::fromJson(JsonValue(good)), VideoFormat::mkv);

    for (const nlohmann::json& bad :
         {nlohmann::json("PNG"), nlohmann::json("jpg"), nlohmann::json(3), nlohmann::json(nullptr)}) {
        SCOPED_TRACE(bad.dump());
        EXPECT_FALSE(ImageFormat::fromJson(JsonValue(bad)));
    }
    const nlohmann::json capital = "PNG";
    // The message gives the place in the document, the type and the rejected text. A bare value
    // has no key to name, hence "at the top level".
    EXPECT_EQ(ImageFormat::fromJson(JsonValue(capital)).error().message(),
              "Invalid value at the top level: Cannot initialize ImageFormat from invalid String "
              "value PNG");
}

// Duplicates collapse under both ordering and hashing: three insertions with two distinct cases
// leave two elements.
TEST(MediaFormats, SetsAndHashesByCase) {
    std::set<ImageFormat> ordered{ImageFormat::png, ImageFormat::jpeg, ImageFormat::png};
    EXPECT_EQ(ordered.size(), 2u);
    std::unordered_set<AudioFormat> hashed{AudioFormat::ogg, AudioFormat::ogg, AudioFormat::wav};
    EXPECT_EQ(hashed.size(), 2u);
    // The hash equals that of the raw text, so changing a raw text changes the hash as well.
    EXPECT_EQ(std::hash<VideoFormat>{}(VideoFormat::webm), std::hash<std::string_view>{}("webm"));
}

// Both sides are divided by a common divisor that may be negative. For -16:9 the truncating
// remainders run -7, 2, -1, 0, so the divisor is -1 and the stored pair is 16:-9. For 4:-2 the
// divisor is -2, giving -2:1. The sign therefore depends on the route of the algorithm and is not
// normalised to a positive height.
TEST(AspectRatioTest, ReducesWithTheSignsOfTruncatingRemainders) {
    struct Case {
        std::int64_t width, height, storedWidth, storedHeight;
    };
    // The lowest value has no positive counterpart in 64 bits, so dividing it by -1 overflows.
    // Rows using it probe that edge.
    constexpr std::int64_t lowest = std::numeric_limits<std::int64_t>::min();
    constexpr std::int64_t highest = std::numeric_limits<std::int64_t>::max();
    const Case cases[] = {
        {1920, 1080, 16, 9},
        {21, 9, 7, 3},
        {0, 5, 0, 1},
        {7, 0, 1, 0},
        {-16, 9, 16, -9},
        {-4, -2, 2, 1},
        {4, -2, -2, 1},
        // No divisor: kept as given rather than dividing by zero.
        {0, 0, 0, 0},
        // The divisor is -1 and the quotient would not fit: kept as given.
        {lowest, -1, lowest, -1},
        {-1, lowest, -1, lowest},
        {lowest, 0, 1, 0},
        {lowest, lowest, 1, 1},
        {highest, highest, 1, 1},
        {lowest, 2, lowest / 2, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << ":" << c.height);
        const AspectRatio ratio(c.width, c.height);
        EXPECT_EQ(ratio.width, c.storedWidth);
        EXPECT_EQ(ratio.height, c.storedHeight);
    }
}

// Results are not made positive: -16 and 9 give -1. With a zero on one side the other number is
// returned, and two zeros give 0, which a caller must not divide by.
TEST(AspectRatioTest, GreatestCommonDivisor) {
    constexpr std::int64_t lowest = std::numeric_limits<std::int64_t>::min();
    // The remainders run 840, 240, 120, 0, so the last nonzero one is 120.
    EXPECT_EQ(greatestCommonDivisor(1920, 1080), 120);
    EXPECT_EQ(greatestCommonDivisor(5, 0), 5);
    EXPECT_EQ(greatestCommonDivisor(0, 5), 5);
    EXPECT_EQ(greatestCommonDivisor(0, 0), 0);
    EXPECT_EQ(greatestCommonDivisor(-16, 9), -1);
    // In C++ the lowest value % -1 is undefined, since its quotient does not fit, so the expected
    // -1 has to be reached without evaluating that remainder.
    EXPECT_EQ(greatestCommonDivisor(lowest, -1), -1);
    // The magnitude, 2 to the power 63, does not fit as a positive number, so the result stays
    // negative. Dividing both sides by it still gives 1:1.
    EXPECT_EQ(greatestCommonDivisor(lowest, lowest), lowest);
}

TEST(AspectRatioTest, NamedValuesDescriptionAndRatio) {
    EXPECT_EQ(AspectRatio::ratio16x9().description(), "16:9");
    EXPECT_EQ(AspectRatio::ratio9x16().description(), "9:16");
    EXPECT_EQ(AspectRatio::ratio4x3().description(), "4:3");
    EXPECT_EQ(AspectRatio::ratio3x4().description(), "3:4");
    EXPECT_EQ(AspectRatio::ratio1x1().description(), "1:1");
    // 21 and 9 share the divisor 3, so the named value prints as 7:3 and equals AspectRatio(7, 3).
    EXPECT_EQ(AspectRatio::ratio21x9().description(), "7:3");
    EXPECT_EQ(AspectRatio::ratio21x9(), AspectRatio(7, 3));
    EXPECT_EQ(AspectRatio(-16, 9).description(), "16:-9");

    EXPECT_DOUBLE_EQ(AspectRatio::ratio16x9().ratio(), 16.0 / 9.0);
    // The quotient has to be taken in floating point: 1:0 becomes infinity and 0:0 becomes NaN,
    // while an integer division by zero would be undefined.
    EXPECT_EQ(AspectRatio(1, 0).ratio(), std::numeric_limits<double>::infinity());
    // NaN compares unequal even to itself, so an equality check could not succeed here.
    EXPECT_TRUE(std::isnan(AspectRatio(0, 0).ratio()));
}

// Decoding stores the numbers without reducing them, unlike the two-argument constructor. A
// document with 32 and 18 keeps them and is written back the same, while AspectRatio(32, 18)
// divides by 2 and writes 16 and 9.
TEST(AspectRatioTest, JsonKeepsTheNumbersAsTheyStand) {
    const auto document = parseJson(R"({"width": 32, "height": 18})");
    ASSERT_TRUE(document);
    const auto decoded = readJson<AspectRatio>(JsonValue(*document));
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->width, 32);
    EXPECT_EQ(decoded->height, 18);
    // Equality compares the stored numbers, not the quotient, so 32:18 differs from 16:9 although
    // both describe the same shape.
    EXPECT_NE(*decoded, AspectRatio::ratio16x9());
    EXPECT_EQ(jsonOf(*decoded).dump(), R"({"width":32,"height":18})");
    EXPECT_EQ(jsonOf(AspectRatio(32, 18)).dump(), R"({"width":16,"height":9})");
    // The extra parentheses keep the preprocessor from splitting the braced list at its comma into
    // two macro arguments.
    EXPECT_EQ((Dimensions{32, 18}.aspectRatio()), AspectRatio::ratio16x9());
    EXPECT_EQ((Dimensions{1920, 1080}.aspectRatio()), AspectRatio(16, 9));
}

// Both types must fail with the same kind of error for the same text. A null counts as missing,
// 16.5 as not integral, a quoted number as the wrong type, and 1e30 as out of range because it
// exceeds 64 bits.
TEST(AspectRatioTest, MalformedJsonFailsForRatioAndResolution) {
    struct Case {
        std::string_view text;
        JsonError::Kind kind;
        // Key that the error has to name; it is empty when the root itself has the wrong shape, as
        // with an array.
        std::string_view path;
    };
    const Case cases[] = {
        {R"({"width": 16})", JsonError::Kind::missing, "height"},
        {R"({"height": 9})", JsonError::Kind::missing, "width"},
        {R"({"width": 16, "height": null})", JsonError::Kind::missing, "height"},
        {R"({"width": 16.5, "height": 9})", JsonError::Kind::notIntegral, "width"},
        {R"({"width": "16", "height": 9})", JsonError::Kind::wrongType, "width"},
        {R"({"width": 1e30, "height": 9})", JsonError::Kind::outOfRange, "width"},
        {R"([16, 9])", JsonError::Kind::wrongType, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const auto document = parseJson(c.text);
        // Each text is well-formed JSON, so the failure expected below comes from reading the
        // record and not from the parser.
        ASSERT_TRUE(document);
        const auto ratio = readJson<AspectRatio>(JsonValue(*document));
        ASSERT_FALSE(ratio);
        EXPECT_EQ(ratio.error().kind, c.kind);
        EXPECT_EQ(ratio.error().path, c.path);
        const auto resolution = readJson<Resolution>(JsonValue(*document));
        ASSERT_FALSE(resolution);
        EXPECT_EQ(resolution.error().kind, c.kind);
    }
}

// Sizes are written as given, without reduction: 1280 by 720 does not become 16 by 9.
TEST(ResolutionTest, JsonRoundTrip) {
    const Resolution resolution{1280, 720};
    const auto text = jsonOf(resolution).dump();
    EXPECT_EQ(text, R"({"width":1280,"height":720})");
    const auto document = parseJson(text);
    ASSERT_TRUE(document);
    EXPECT_EQ(readJson<Resolution>(JsonValue(*document)), resolution);
    // Equality respects which side is which, so 1280x720 and 720x1280 count as two elements and
    // the repeated size adds none.
    std::unordered_set<Resolution> set{resolution, Resolution{1280, 720}, Resolution{720, 1280}};
    EXPECT_EQ(set.size(), 2u);
}

// Each preset is checked against literal sizes, its reduced ratio and its orientation, so a
// swapped width and height shows up in several checks.
TEST(ResolutionTest, PresetsInLowestTermsAndBothOrientations) {
    struct Row {
        const Resolution& preset;
        std::int64_t width, height;
        // Braced pairs go through the reducing constructor, while unreduced() states the stored
        // numbers directly. For 854x480 the divisor is 2, giving 427:240, which is close to 16:9
        // but not equal to it.
        AspectRatio ratio;
    };
    const Row rows[] = {
        {Resolution::vga, 640, 480, {4, 3}},
        {Resolution::sd480p, 854, 480, AspectRatio::unreduced(427, 240)},
        {Resolution::hd720p, 1280, 720, {16, 9}},
        {Resolution::hd720pPortrait, 720, 1280, {9, 16}},
        {Resolution::hd1080p, 1920, 1080, {16, 9}},
        {Resolution::hd1080pPortrait, 1080, 1920, {9, 16}},
        {Resolution::hd1080p4x3, 1440, 1080, {4, 3}},
        {Resolution::hd1080p3x4, 1080, 1440, {3, 4}},
        {Resolution::ultrawide1080p, 2520, 1080, AspectRatio::unreduced(7, 3)},
        {Resolution::ultrawide1080pPortrait, 1080, 2520, AspectRatio::unreduced(3, 7)},
        {Resolution::qhd1440p4x3, 1920, 1440, {4, 3}},
        {Resolution::qhd1440p3x4, 1440, 1920, {3, 4}},
        {Resolution::qhd1440p, 2560, 1440, {16, 9}},
        {Resolution::qhd1440pPortrait, 1440, 2560, {9, 16}},
        {Resolution::uhd4k, 3840, 2160, {16, 9}},
        {Resolution::uhd4kPortrait, 2160, 3840, {9, 16}},
        {Resolution::uhd8k, 7680, 4320, {16, 9}},
        {Resolution::uhd8kPortrait, 4320, 7680, {9, 16}},
        {Resolution::square720, 720, 720, {1, 1}},
        {Resolution::square1080, 1080, 1080, {1, 1}},
        {Resolution::square1440, 1440, 1440, {1, 1}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.width);
        EXPECT_EQ(row.preset, (Resolution{row.width, row.height}));
        EXPECT_EQ(row.preset.aspectRatio(), row.ratio);
        EXPECT_EQ(row.preset.isLandscape(), row.width > row.height);
        EXPECT_EQ(row.preset.isPortrait(), row.width < row.height);
        EXPECT_EQ(row.preset.isSquare(), row.width == row.height);
        // A square has no landscape form, so turning it leaves it square and isLandscape() stays
        // false; hence the alternative.
        EXPECT_TRUE(row.preset.landscape().isLandscape() || row.preset.isSquare());
        // Turning to landscape first must not change the portrait result: 720x1280 goes to
        // 1280x720 and back to 720x1280.
        EXPECT_EQ(row.preset.landscape().portrait(), row.preset.portrait());
    }
    EXPECT_EQ(Resolution::hd720p.portrait(), Resolution::hd720pPortrait);
    EXPECT_EQ(Resolution::hd720pPortrait.landscape(), Resolution::hd720p);
    // A size already in the requested orientation comes back unchanged rather than swapped.
    EXPECT_EQ(Resolution::hd720p.landscape(), Resolution::hd720p);

    // Degenerate sizes reduce without trapping: no divisor for 0 × 0, one zero side gives 1:0 or 0:1.
    EXPECT_EQ((Resolution{0, 0}.aspectRatio()), AspectRatio::unreduced(0, 0));
    EXPECT_EQ((Resolution{0, 720}.aspectRatio()), AspectRatio::unreduced(0, 1));
    EXPECT_EQ((Resolution{1280, 0}.aspectRatio()), AspectRatio::unreduced(1, 0));
    EXPECT_TRUE((Resolution{0, 0}.isSquare()));
    const std::int64_t lowest = std::numeric_limits<std::int64_t>::min();
    // The divisor is -1 and the lowest value divided by it would overflow, so the pair stays
    // unreduced.
    EXPECT_EQ((Resolution{lowest, -1}.aspectRatio()), AspectRatio::unreduced(lowest, -1));
}

// Without bounds even zero and negative sizes pass, so validates() does not itself require a
// positive size.
TEST(DimensionConstraintsTest, BoundsAreInclusiveAndAbsentMeansUnbounded) {
    const DimensionConstraints none{};
    for (const Dimensions d : {Dimensions{0, 0}, Dimensions{-5, -7}, Dimensions{100000, 1}}) {
        EXPECT_TRUE(none.validates(d));
    }
    // The order is minimum width, maximum width, minimum height, maximum height. The rows sit on
    // each limit and one step beyond it, so 256 and 1024 pass as widths while 255 and 1025 fail.
    const DimensionConstraints bounded{256, 1024, 128, 512};
    struct Case {
        Dimensions size;
        bool valid;
    };
    const Case cases[] = {
        {{256, 128}, true},   {{1024, 512}, true}, {{255, 200}, false},
        {{1025, 200}, false}, {{300, 127}, false}, {{300, 513}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.size.width << "x" << c.size.height);
        EXPECT_EQ(bounded.validates(c.size), c.valid);
    }
    EXPECT_TRUE((DimensionConstraints{256, {}, {}, {}}.validates({256, 1})));
    // The same number as a minimum and as a maximum makes different constraints, so equality has
    // to compare field by field.
    EXPECT_NE((DimensionConstraints{256, {}, {}, {}}), (DimensionConstraints{{}, 256, {}, {}}));
}

// The table order has to match allCases<ScaleMode>(), and the size check stops the test before a
// shorter list could be indexed past its end.
TEST(ScaleModeTest, RawValues) {
    const std::pair<ScaleMode, std::string_view> modes[] = {
        {ScaleMode::fit, "fit"}, {ScaleMode::fill, "fill"}, {ScaleMode::stretch, "stretch"}};
    ASSERT_EQ(allCases<ScaleMode>().size(), std::size(modes));
    for (std::size_t i = 0; i < std::size(modes); ++i) {
        const auto& [mode, raw] = modes[i];
        EXPECT_EQ(allCases<ScaleMode>()[i], mode);
        EXPECT_EQ(rawValue(mode), raw);
        EXPECT_EQ(fromRawValue<ScaleMode>(raw), mode);
    }
    EXPECT_FALSE(fromRawValue<ScaleMode>("Fill"));
}

}  // namespace
}  // namespace tolms
