/*
 * Checks the inputs a pipeline step receives: bundles that group them by kind, single inputs with
 * their payload, and images tied to a position. A helper builds bundles with chosen counts, so the
 * summary test can concentrate on wording. The remaining tests build inputs through the factory
 * functions and look at the text forms, the format accessors and equality. The last one fixes the
 * messages of several pipeline errors.
 */
#include "tolms/core/pipeline_input.hpp"
#include "tolms/core/pipeline_error.hpp"

#include <cmath>

#include <gtest/gtest.h>

using namespace tolms;

namespace {

// Builds a bundle with the given number of entries of each kind. The payloads are placeholders, as
// the summary depends on the counts alone.
InputBundle counts(std::size_t texts, std::size_t images, std::size_t positioned, std::size_t videos,
                   std::size_t audios) {
    InputBundle b;
    b.texts.assign(texts, "t");
    b.images.assign(images, PipelineInput::imageData("x", ImageFormat::png));
    b.positionedImages.assign(positioned, PositionedImageReference(PipelineInput::imageData("x", ImageFormat::png), 0));
    // The dereference relies on parse() succeeding, which this fixed, well-formed address is there
    // to ensure.
    b.videos.assign(videos, PipelineInput::videoURL(*URL::parse("https://example.com/v.mp4")));
    b.audios.assign(audios, PipelineInput::audioData("x", AudioFormat::wav));
    return b;
}

}  // namespace

// Kinds appear in a fixed order: texts, images, positioned images, videos, audios. A kind with no
// entries is left out, a count of one takes the singular, and a bundle without entries reads "no
// inputs".
TEST(InputBundleTest, SummaryCountsEachKind) {
    EXPECT_EQ(counts(0, 0, 0, 0, 0).summary(), "no inputs");
    EXPECT_EQ(counts(1, 0, 0, 0, 0).summary(), "1 text");
    EXPECT_EQ(counts(0, 0, 0, 0, 3).summary(), "3 audios");
    EXPECT_EQ(counts(1, 0, 2, 1, 0).summary(), "1 text, 2 positioned images, 1 video");
    EXPECT_EQ(counts(2, 1, 0, 0, 0).description(), "2 texts, 1 image");
    EXPECT_EQ(counts(0, 1, 1, 0, 1).summary(), "1 image, 1 positioned image, 1 audio");
    EXPECT_TRUE(counts(0, 0, 0, 0, 0).isEmpty());
    // Texts are joined by a newline between them, with none after the last.
    EXPECT_EQ((InputBundle{.texts = {"a", "b"}}.concatenatedText()), "a\nb");
}

TEST(PipelineInputTest, FormatsAndImageStrings) {
    const auto pngData = PipelineInput::imageData("abc", ImageFormat::png);
    const auto link = PipelineInput::imageURL(*URL::parse("https://example.com/a.jpg"));
    // The three bytes of "abc" encode to the four characters "YWJj" without padding, and the
    // format supplies the MIME type in the data URL.
    EXPECT_EQ(pngData.imageString(), "data:image/png;base64,YWJj");
    EXPECT_EQ(pngData.imageFormat(), ImageFormat::png);
    EXPECT_FALSE(pngData.videoFormat());
    EXPECT_EQ(link.imageString(), "https://example.com/a.jpg");
    // A linked image has no known format: the ".jpg" ending of the address is not used to guess
    // one.
    EXPECT_FALSE(link.imageFormat());
    EXPECT_FALSE(PipelineInput::videoURL(*URL::parse("https://example.com/v")).urlString());
    EXPECT_FALSE(PipelineInput::text("x").imageString());
    // Equality includes the format, so the same bytes labelled png and jpeg are different inputs.
    EXPECT_NE(pngData, PipelineInput::imageData("abc", ImageFormat::jpeg));

    // With no image among the inputs the result is absent rather than an empty list, so callers
    // have to test it before use.
    EXPECT_FALSE(imageStrings({}));
    EXPECT_FALSE(imageStrings({PipelineInput::videoData("v", VideoFormat::mp4)}));
    // Inputs that are not images are skipped and the others keep their order.
    EXPECT_EQ(imageStrings({link, PipelineInput::text("t"), pngData}),
              (std::vector<std::string>{"https://example.com/a.jpg", "data:image/png;base64,YWJj"}));
}

// Binary payloads are described by byte count and format, so the data itself stays out of the
// text, while texts and addresses are shown in full.
TEST(PipelineInputTest, DescriptionNamesTheCaseAndItsPayload) {
    const std::vector<std::pair<PipelineInput, std::string>> cases{
        {PipelineInput::text("a prompt"), "text(a prompt)"},
        {PipelineInput::imageData("abc", ImageFormat::png), "imageData(3 bytes, png)"},
        {PipelineInput::imageURL(*URL::parse("https://example.com/a.jpg")), "imageURL(https://example.com/a.jpg)"},
        {PipelineInput::videoData("abcd", VideoFormat::webm), "videoData(4 bytes, webm)"},
        {PipelineInput::videoURL(*URL::parse("https://example.com/v.mp4")), "videoURL(https://example.com/v.mp4)"},
        {PipelineInput::audioData("", AudioFormat::wav), "audioData(0 bytes, wav)"},
        {PipelineInput::audioURL(*URL::parse("https://example.com/s.mp3")), "audioURL(https://example.com/s.mp3)"},
    };
    for (const auto& [input, expected] : cases) {
        EXPECT_EQ(input.description(), expected);
    }
    // The same payload under another medium is another case.
    EXPECT_NE(PipelineInput::imageURL(*URL::parse("https://example.com/x")),
              PipelineInput::videoURL(*URL::parse("https://example.com/x")));
    // Asking for another medium's payload yields nothing instead of reinterpreting the bytes.
    EXPECT_FALSE(PipelineInput::videoData("abc", VideoFormat::mp4).as<PipelineInput::AudioData>());
}

// Positions are forced into the range 0 to 1: 1.5 becomes 1 and -0.2 becomes 0. NaN needs its own
// decision, since its comparisons are all false and std::clamp would hand it back unchanged; here
// it ends up at 1.
TEST(PipelineInputTest, PositionsAreClamped) {
    const auto image = PipelineInput::imageData("x", ImageFormat::png);
    EXPECT_EQ(PositionedImageReference(image, 1.5).position(), 1.0);
    EXPECT_EQ(PositionedImageReference(image, -0.2).position(), 0.0);
    EXPECT_EQ(PositionedImageReference(image, 0.25).position(), 0.25);
    EXPECT_EQ(PositionedImageReference(image, std::nan("")).position(), 1.0);
}

// Limits come first in the initialisers and the actual value second, though the text names the
// actual value first: {10, 12} reads "12 bytes exceeds maximum of 10 bytes". A limit of -1 is
// printed as it stands.
TEST(PipelineErrorTest, Texts) {
    const std::pair<PipelineError, std::string> cases[] = {
        {PipelineError::InvalidInputFormat{"jpeg, png", "bmp"},
         "Invalid input format: expected jpeg, png, received bmp"},
        {PipelineError::InputTooLarge{10, 12}, "Input too large: 12 bytes exceeds maximum of 10 bytes"},
        {PipelineError::MissingRequiredInput{"x"}, "Missing required input: x"},
        {PipelineError::TooManyInputs{1, 2}, "Too many inputs: 2 exceeds maximum of 1"},
        {PipelineError::TokenLimitExceeded{-1, 3}, "Token limit exceeded: 3 tokens exceeds maximum of -1"},
        {PipelineError::ProviderNotSupported{"Google Gemini API"}, "Provider not supported: Google Gemini API"},
        {PipelineError::ModelNotSupported{"sora-2"}, "Model not supported: sora-2"},
        {PipelineError::OperationNotSupported{"upload"}, "Operation not supported: upload"},
        {PipelineError::OutputEncodingFailed{"bad"}, "Output encoding failed: bad"},
        {PipelineError::OutputDecodingFailed{"bad"}, "Output decoding failed: bad"},
    };
    for (const auto& [error, text] : cases) {
        EXPECT_EQ(error.message(), text);
        EXPECT_EQ(error.message(), text);
    }
}
