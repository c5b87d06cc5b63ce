/*
 * Checks that media held as raw bytes are sent correctly and without needless copies, in JSON
 * bodies, multipart forms and provider requests. The streamed output is compared with the same
 * body built whole in memory, first by reading and seeking the stream directly and then through a
 * local test server. The last test compares addresses instead of contents, to show that inputs and
 * the requests made from them hold the same buffer.
 */
#include "tolms/core/inline_media.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <tuple>
#include <type_traits>
#include <vector>

#include "platform/json_record.hpp"
#include "support/fake_http_server.hpp"
#include "tolms/core/http.hpp"
#include "tolms/models/nano_banana.hpp"
#include "tolms/models/veo3_1.hpp"
#include "tolms/providers/openai_provider.hpp"

namespace tolms {
namespace {

using tamsel::testing::Answer;
using tamsel::testing::FakeHttpServer;

// A small request with ordinary text beside media, enough to show how both end up in one JSON
// body.
struct Sample {
    std::string prompt;
    std::vector<InlineMedia> images;
};

constexpr auto jsonFields(std::type_identity<Sample>) {
    using tamsel::platform::field;
    // The order here is the order in the JSON text, which the literal body expected further down
    // relies on.
    return std::tuple{field("prompt", &Sample::prompt), field("images", &Sample::images)};
}

// Gives the bytes a shared, read-only owner, the form in which media and form parts take them.
std::shared_ptr<const Bytes> shared(Bytes bytes) {
    return std::make_shared<const Bytes>(std::move(bytes));
}

// The whole stream, read in pieces of `chunk` bytes.
std::string readAll(const BodyStream& body, std::size_t chunk) {
    BodyStream::Reader reader(body);
    std::string out;
    std::string buffer(chunk, '\0');
    for (;;) {
        // A read may return fewer bytes than asked for, so only the counted part is appended. Zero
        // means the end of the stream.
        const auto count = reader.read(buffer.data(), buffer.size());
        EXPECT_TRUE(count.has_value());
        // An error also ends the loop, after the expectation above has recorded it, and the text
        // read so far is returned.
        if (!count || *count == 0) {
            return out;
        }
        out.append(buffer.data(), *count);
    }
}

URLRequest withBody(const Sample& sample) {
    auto request = HTTP::jsonBody(sample)(*HTTP::forURL("http://127.0.0.1/"));
    EXPECT_TRUE(request.has_value());
    // If building the body failed, that is already recorded, and an empty request lets the
    // caller's own checks run without dereferencing an error.
    return request ? *request : URLRequest{};
}

// The text from encodeJSON is the reference: the stream must match it in size, in content and at
// any offset that is sought.
TEST(InlineMediaTest, StreamedBodyIsTheEncodedTextByteForByte) {
    constexpr std::size_t kBlock = BodyStream::kBase64Block;
    // Sizes around a base64 group and a block; bytes of 0xFF make a "/" of nearly every digit,
    // which the writer escapes, and counted bytes make every digit.
    const std::vector<std::size_t> sizes = {0, 1, 2, 3, 4, 5, kBlock - 1, kBlock, kBlock + 1, 2 * kBlock + 2};
    for (const std::size_t size : sizes) {
        for (const bool slashes : {true, false}) {
            SCOPED_TRACE(std::to_string(size) + (slashes ? " slashes" : " counted"));
            // Three bytes of 0xFF encode as "////", and each slash is written as two characters.
            // The output is then far longer than plain base64, which tests the size calculation.
            Bytes bytes(size, '\xFF');
            if (!slashes) {
                for (std::size_t at = 0; at < size; ++at) {
                    // The second term shifts the pattern every 251 bytes. Without it the values
                    // would repeat every 256 bytes, and a misplaced piece could go unnoticed.
                    bytes[at] = static_cast<char>(at * 37 + at / 251);
                }
            }
            // Mixes both ways of giving bytes with a medium that is already text, so streamed and
            // literal parts alternate. The quotes and the slash in the prompt need escaping as
            // well.
            const Sample sample{"a \"cat\" / dog",
                                {InlineMedia::base64(shared(bytes)), InlineMedia::dataURL("image/png", shared(bytes)),
                                 InlineMedia("already/encoded")}};
            const auto text = HTTP::encodeJSON(sample);
            ASSERT_TRUE(text.has_value());
            const URLRequest request = withBody(sample);
            // Media made from bytes give a stream even when there are no bytes at all, and the
            // in-memory body then stays unset.
            ASSERT_NE(request.bodyStream, nullptr);
            EXPECT_EQ(request.body, nullptr);
            EXPECT_EQ(request.headers.value("Content-Type"), "application/json; charset=utf-8");
            EXPECT_EQ(request.bodyStream->size(), text->size());
            EXPECT_EQ(readAll(*request.bodyStream, 1 << 16), *text);
            // Seven is no multiple of a 4-character base64 group or of a 2-character escaped
            // slash, so reads stop in the middle of both and must resume correctly.
            EXPECT_EQ(readAll(*request.bodyStream, 7), *text);

            // A retried transfer starts again anywhere.
            BodyStream::Reader reader(*request.bodyStream);
            // One reader jumps to the middle, back to 3, on to the last byte and back to the
            // start, so a seek must not depend on where the last read ended.
            for (const std::size_t offset : {text->size() / 2, std::size_t{3}, text->size() - 1, std::size_t{0}}) {
                ASSERT_TRUE(reader.seek(offset));
                char first = 0;
                const auto count = reader.read(&first, 1);
                ASSERT_TRUE(count.has_value());
                ASSERT_EQ(*count, 1u);
                EXPECT_EQ(first, (*text)[offset]) << offset;
            }
            EXPECT_FALSE(reader.seek(text->size() + 1));
        }
    }
}

TEST(InlineMediaTest, MediaGivenAsTextAndBodiesWithoutMediaStayInMemory) {
    const Sample sample{"x", {InlineMedia("QUJD"), InlineMedia("data:image/png;base64,QUJD")}};
    const URLRequest request = withBody(sample);
    // With no raw bytes to encode there is nothing to stream, so this is the reverse of the case
    // above: body is set and bodyStream is null.
    EXPECT_EQ(request.bodyStream, nullptr);
    ASSERT_NE(request.body, nullptr);
    EXPECT_EQ(*request.body, R"({"prompt":"x","images":["QUJD","data:image\/png;base64,QUJD"]})");

    // Media made from bytes equal the same text given as a text.
    EXPECT_EQ(InlineMedia::base64(shared("ABC")), InlineMedia("QUJD"));
    EXPECT_EQ(InlineMedia::dataURL("image/png", shared("ABC")), InlineMedia("data:image/png;base64,QUJD"));
    // Equality follows the encoded text and not the way the medium is held, so one changed byte
    // must make the two differ.
    EXPECT_FALSE(InlineMedia::base64(shared("ABD")) == InlineMedia("QUJD"));
}

TEST(InlineMediaTest, StreamedBodyReachesTheServerAsTheText) {
    FakeHttpServer server;
    server.answer("POST", "/generate", Answer::json(200, {{"id", "g"}}));
    // Three full blocks and a shorter rest make the transfer cross several block boundaries.
    Bytes bytes(3 * BodyStream::kBase64Block + 1000, '\0');
    for (std::size_t at = 0; at < bytes.size(); ++at) {
        bytes[at] = static_cast<char>((at * 131) >> 3);
    }
    // The prompt holds the look of a placeholder; only the capture's own random mark is one.
    const Sample sample{"inline-media-0", {InlineMedia::base64(shared(bytes)), InlineMedia::base64(shared("\xFF"))}};
    auto request =
        HTTP::jsonBody(sample)(HTTP::compose(HTTP::method("POST"))(*HTTP::forURL(server.baseUrl() + "/generate")));
    ASSERT_TRUE(request.has_value());
    ASSERT_TRUE(HTTP::send(*request).has_value());
    const auto recorded = server.requestsTo("POST", "/generate");
    ASSERT_EQ(recorded.size(), 1u);
    const auto text = HTTP::encodeJSON(sample);
    ASSERT_TRUE(text.has_value());
    // Comparing inside EXPECT_TRUE keeps a mismatch from printing two very long bodies.
    EXPECT_TRUE(recorded[0].body == *text);
    // The server sees the exact length, so the stream's size must be known before its first byte
    // is sent.
    EXPECT_EQ(recorded[0].header("Content-Length"), std::to_string(text->size()));
}

TEST(InlineMediaTest, SharedFormPartsGoOutAsTheirBytes) {
    const auto image = shared(Bytes(BodyStream::kBase64Block + 5, '\x01'));
    // The shared file stands between two ordinary parts, so the text after it shows whether the
    // stream carries on at the right place.
    const std::vector<HTTP::MultipartPart> parts{
        HTTP::MultipartPart::field("model", "m"),
        HTTP::MultipartPart::sharedFile("image[]", "a.png", "image/png", image),
        HTTP::MultipartPart::file("tail", "t.txt", "text/plain", "end")};
    // The boundary is fixed so that the output can be compared byte for byte with the form built
    // in memory.
    const auto form = HTTP::multipartStream(parts, "B0UND");
    ASSERT_TRUE(form.has_value());
    const URLRequest request = (*form)(URLRequest{});
    ASSERT_NE(request.bodyStream, nullptr);
    const Bytes expected = HTTP::multipartBytes(
        {HTTP::MultipartPart::field("model", "m"), HTTP::MultipartPart::file("image[]", "a.png", "image/png", *image),
         HTTP::MultipartPart::file("tail", "t.txt", "text/plain", "end")},
        "B0UND");
    // A shared part and a part that owns a copy of the same bytes must give the same form.
    EXPECT_EQ(HTTP::multipartBytes(parts, "B0UND"), expected);
    EXPECT_EQ(request.bodyStream->size(), expected.size());
    EXPECT_EQ(readAll(*request.bodyStream, 4096), expected);
}

// An input's bytes travel into the bodies and forms that carry it without a copy: each holds the
// very bytes the input holds.
TEST(InlineMediaTest, InputBytesAreSharedByBodiesAndForms) {
    const PipelineInput first = PipelineInput::imageData(Bytes(1000, 'a'), ImageFormat::png);
    const PipelineInput last = PipelineInput::imageData(Bytes(1000, 'b'), ImageFormat::jpeg);
    // Returns the address of the buffer. A copy would hold equal bytes at another address, so
    // comparing contents would not reveal it.
    const auto bytesOf = [](const PipelineInput& input) {
        return input.as<PipelineInput::ImageData>()->data.shared().get();
    };
    const PipelineInput copy = first;
    EXPECT_EQ(bytesOf(copy), bytesOf(first));

    const GeminiImageRequest gemini = NanoBananaFamily::geminiRequest({.texts = {"x"}, .images = {first, last}}, {});
    ASSERT_EQ(gemini.contents.size(), 1u);
    // The text is the first part and the images follow in input order. The count is asserted
    // before the parts are indexed.
    ASSERT_EQ(gemini.contents[0].parts.size(), 3u);
    EXPECT_EQ(gemini.contents[0].parts[1].inlineData->data.bytes().get(), bytesOf(first));
    EXPECT_EQ(gemini.contents[0].parts[2].inlineData->data.bytes().get(), bytesOf(last));

    // Position 0 becomes the image of the instance and position 1 its last frame.
    const GeminiVeo3Request veo = Veo3_1Family::geminiRequest(
        {.texts = {"x"}, .positionedImages = {PositionedImageReference(first, 0), PositionedImageReference(last, 1)}},
        {});
    ASSERT_EQ(veo.instances.size(), 1u);
    EXPECT_EQ(veo.instances[0].image->bytesBase64Encoded->bytes().get(), bytesOf(first));
    EXPECT_EQ(veo.instances[0].lastFrame->bytesBase64Encoded->bytes().get(), bytesOf(last));

    const auto form = OpenAIProvider::makeImageEditParts("gpt-image-1", "x", {first, last}, {});
    ASSERT_TRUE(form.has_value());
    // The two images are the last of four parts, so they are found at indexes 2 and 3.
    ASSERT_EQ(form->size(), 4u);
    EXPECT_EQ((*form)[2].sharedData.get(), bytesOf(first));
    EXPECT_EQ((*form)[3].sharedData.get(), bytesOf(last));
}

}  // namespace
}  // namespace tolms
