/*
 * Checks what happens to a Runway job's inputs before a request exists: frame proportions,
 * reference images, media types and the API key. The first three are plain functions driven by
 * tables of input and expected output. The key is loaded through a source, a callable that takes a
 * stop token and gives a key, an error or nothing, and a missing key is also announced on a
 * broadcast. The fixture collects those events under a mutex and can run a source on a second
 * thread while the main thread answers it.
 */
#include <gtest/gtest.h>

#include <mutex>
#include <thread>

#include "accounts/keychain_test_support.hpp"
#include "clients/openai_runway/runway/runway_ruck_executor.hpp"
#include "platform/base64.hpp"
#include "platform/main_thread.hpp"
#include "support/test_image.hpp"

namespace tamsel::clients {
namespace {

using accounts::ServiceError;
using records::GenerationEvent;
using records::GenerationStatusEvent;

using tamsel::testing::pngBytes;

// The result only views the text, so the string must outlive its use; the tests below keep theirs
// in a named variable.
std::span<const std::byte> asBytes(const std::string& text) {
    return std::as_bytes(std::span(text));
}

TEST(RunwayAspectRatio, StillFramesMustLieBetweenHalfAndTwice) {
    // An empty message means the frame must be accepted. The label, when given, opens the ratio
    // message in place of the plain word "Image".
    struct Row {
        int width;
        int height;
        std::optional<std::string_view> label;
        std::optional<std::string_view> message;
    };
    // Both limits are included: 2000 by 1000 is exactly 2.0 and passes, as does 0.5. The check
    // uses the unrounded ratio, so 1000 / 2001 = 0.49975 is refused although the message rounds it
    // to 0.500.
    const Row rows[] = {
        {2000, 1000, std::nullopt, std::nullopt},
        {1000, 2000, "First image", std::nullopt},
        {1000, 1000, std::nullopt, std::nullopt},
        {2001, 1000, std::nullopt,
         "Image aspect ratio (2.001) must be between 0.5 and 2.0. Current image: 2001.0\u00D71000.0)"},
        {1000, 2001, "Last image",
         "Last image aspect ratio (0.500) must be between 0.5 and 2.0. Current image: 1000.0\u00D72001.0)"},
        {3000, 1000, "First image",
         "First image aspect ratio (3.000) must be between 0.5 and 2.0. Current image: 3000.0\u00D71000.0)"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(::testing::Message() << row.width << "x" << row.height);
        const std::string png = pngBytes(row.width, row.height);
        const auto checked = RunwayRuckExecutor::validateAspectRatio(asBytes(png), row.label);
        // An accepted result holds no error, so the row must end here before error() is read.
        if (!row.message) {
            EXPECT_TRUE(checked.has_value());
            continue;
        }
        ASSERT_FALSE(checked.has_value());
        EXPECT_EQ(checked.error().code, 400);
        EXPECT_EQ(checked.error().description, *row.message);
        // The failure carries its text as Runway's own reply would.
        EXPECT_EQ(checked.error().runwayErrorResponse, nlohmann::ordered_json({{"error", *row.message}}));
    }
}

TEST(RunwayAspectRatio, BytesThatAreNoImageAreInvalid) {
    // Empty input, a GIF opening with nonsense behind it and plain zero bytes share one answer. It
    // carries the code for invalid input, not the 400 given to a readable image of the wrong
    // shape.
    for (const std::string& bytes : {std::string(), std::string("GIF89a but not really"), std::string(64, '\0')}) {
        const auto checked = RunwayRuckExecutor::validateAspectRatio(asBytes(bytes), "First image");
        ASSERT_FALSE(checked.has_value());
        EXPECT_EQ(checked.error().description, "Invalid image. Images must have non-zero dimensions.");
        EXPECT_EQ(checked.error().code, RunwayError::kInvalidInput);
    }
}

TEST(RunwayReferences, EveryPartBecomesATaggedDataURLAndThePromptNamesTheUnmentionedTags) {
    const std::vector<records::ImagePart> parts{
        {"img1", "a.jpg", "image/jpeg", "\xFF\xD8"},
        {"img2", "b.png", "image/png", "\x89"},
    };
    const auto entries = RunwayRuckExecutor::referenceImageEntries(parts);
    ASSERT_EQ(entries.size(), 2u);
    // The two bytes FF D8 encode to "/9g=" with one padding sign, and the single byte 89 to "iQ=="
    // with two. The file names a.jpg and b.png do not appear in the entries.
    EXPECT_EQ(entries[0], (RunwayReferenceImage{"data:image/jpeg;base64,/9g=", "img1"}));
    EXPECT_EQ(entries[1], (RunwayReferenceImage{"data:image/png;base64,iQ==", "img2"}));

    struct Row {
        std::string_view prompt;
        std::string_view sent;
    };
    // Tags missing from the prompt are added on a new line, in the order of the entries. A prompt
    // that names them all is sent unchanged, and the match respects case, so @IMG2 does not count
    // as @img2. An empty prompt still gets the line break.
    const Row rows[] = {
        {"a cat", "a cat\nUse @img1 and @img2 as references."},
        {"@img1 in the style of", "@img1 in the style of\nUse @img2 as references."},
        {"@img2 wearing @img1", "@img2 wearing @img1"},
        // A plain substring test: @img10 counts as naming img1.
        {"@img10 and @IMG2", "@img10 and @IMG2\nUse @img2 as references."},
        {"", "\nUse @img1 and @img2 as references."},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(RunwayRuckExecutor::promptAddingReferenceTags(row.prompt, entries), row.sent);
    }
    EXPECT_EQ(RunwayRuckExecutor::promptAddingReferenceTags("any prompt", {}), "any prompt");
    // An untagged entry is named by nothing; a repeated tag is named twice.
    EXPECT_EQ(RunwayRuckExecutor::promptAddingReferenceTags(
                  "p", {{"data:,", std::nullopt}, {"data:,", "img3"}, {"data:,", "img3"}}),
              "p\nUse @img3 and @img3 as references.");
}

TEST(RunwayMediaTypes, OnlyTheKindsRunwayReadsAreNamed) {
    // Letter case is ignored, and an extension outside the known ones falls back to the general
    // binary type. The last row has an explicit length of 5, so the text behind the zero byte
    // counts and it must not pass as "mp4".
    const std::pair<std::string_view, std::string_view> rows[] = {
        {"png", "image/png"},
        {"JPG", "image/jpeg"},
        {"JPEG", "image/jpeg"},
        {"gif", "image/gif"},
        {"webp", "image/webp"},
        {"Mp4", "video/mp4"},
        {"MOV", "video/quicktime"},
        {"heic", "application/octet-stream"},
        {"qt", "application/octet-stream"},
        {"", "application/octet-stream"},
        {std::string_view("mp4\0x", 5), "application/octet-stream"},
    };
    for (const auto& [extension, type] : rows) {
        EXPECT_EQ(RunwayRuckExecutor::mediaMimeType(extension), type) << extension;
    }
}

// Holds the context and broadcast that the key loader is given, and records each event published
// there. Tests must take the mutex before touching the recorded list.
class RunwayKeyTest : public ::testing::Test {
protected:
    RunwayKeyTest() {
        context.interactionId = platform::Uuid::random();
        context.provider = records::Ruck::Provider::runway;
        context.outputKind = records::Ruck::OutputKind::video;
        subscription = events.subscribe([this](const GenerationStatusEvent& event) {
            const std::lock_guard lock(mutex);
            received.push_back(event);
        });
    }
    // Builds a source with a fixed answer that ignores the stop token. An empty optional stands
    // for a load that was stopped, as opposed to one that failed.
    static RunwayKeySource answering(std::optional<accounts::KeyService::KeyResult> result) {
        return [result](std::stop_token) { return result; };
    }
    std::size_t eventCount() {
        const std::lock_guard lock(mutex);
        return received.size();
    }
    // Runs the source on a job thread while this (main) thread serves the account service.
    std::optional<accounts::KeyService::KeyResult> fromJobThread(const RunwayKeySource& source,
                                                                 std::stop_token stop = {}) {
        // The outer optional says whether the source has returned, the inner one is what it
        // returned. With a single level, a source that gave nothing would look like one still
        // running.
        std::optional<std::optional<accounts::KeyService::KeyResult>> answer;
        std::mutex answerMutex;
        std::jthread job([&] {
            auto result = source(stop);
            const std::lock_guard lock(answerMutex);
            answer = std::move(result);
        });
        EXPECT_TRUE(platform::MainThread::runUntil([&] {
            const std::lock_guard lock(answerMutex);
            return answer.has_value();
        }));
        // After the join no other thread can touch the answer, so it is read without the lock.
        job.join();
        return answer.value_or(std::nullopt);
    }

    records::GenerationContext context;
    platform::Broadcast<GenerationStatusEvent> events;
    std::mutex mutex;
    std::vector<GenerationStatusEvent> received;
    // Declared last and so destroyed first, while the mutex and list used by its callback still
    // exist.
    platform::Subscription subscription;
};

TEST_F(RunwayKeyTest, AMissingKeyIsReportedOnceAndOtherFailuresCarryTheirText) {
    EXPECT_EQ(RunwayRuckExecutor::loadRunwayKey(context, events, answering(std::string("rw-key"))), "rw-key");
    EXPECT_EQ(eventCount(), 0u);

    // An unset key has two effects: the caller gets the missing key error, and one failure event
    // goes out under the job's own interaction id.
    const auto missing =
        RunwayRuckExecutor::loadRunwayKey(context, events, answering(std::unexpected(ServiceError::notSet())));
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(std::get<records::LLMError>(missing.error()), records::LLMError::apiKeyMissing());
    {
        const std::lock_guard lock(mutex);
        ASSERT_EQ(received.size(), 1u);
        EXPECT_EQ(received[0].message, "Runway API key missing");
        EXPECT_EQ(received[0].interactionId, context.interactionId);
        const auto* failed = received[0].event.get<GenerationEvent::GenerationFailed>();
        ASSERT_NE(failed, nullptr);
        EXPECT_EQ(failed->error, records::GenerationError::missingAuthenticator("Runway"));
    }

    const auto broken = RunwayRuckExecutor::loadRunwayKey(
        context, events, answering(std::unexpected(ServiceError::keychainError(accounts::KeychainError::notString()))));
    ASSERT_FALSE(broken.has_value());
    const auto& error = std::get<records::LLMError>(broken.error());
    EXPECT_EQ(error.errorCase(), records::LLMError::Case::unknown);
    EXPECT_TRUE(error.detail().starts_with("Failed to load Runway API key: Keychain error")) << error.detail();
    // The count is still one, so the keychain failure was handed to the caller without a further
    // event.
    EXPECT_EQ(eventCount(), 1u);

    // A source that gives nothing is reported as a stopped job, a separate alternative from the
    // LLMError used for failures.
    EXPECT_TRUE(std::holds_alternative<RunwayJobStopped>(
        RunwayRuckExecutor::loadRunwayKey(context, events, answering(std::nullopt)).error()));
}

TEST_F(RunwayKeyTest, TheAccountsKeyIsReadOnceAndThenHeld) {
    accounts::testing::IsolatedKeychain keychain;
    accounts::testing::RecordingKeychain recording(keychain.provider);
    const auto absent = accounts::RunwayServiceNew::make(recording, std::nullopt);
    EXPECT_EQ(fromJobThread(runwayKeyFromAccounts(*absent)), std::unexpected(ServiceError::notSet()));

    ASSERT_TRUE(keychain.provider.storeString(accounts::keychain_account::runwayAPIKey, "rw-stored-key"));
    // The service is made after the key was stored, through the same recording keychain, so the
    // reads it causes are counted.
    const auto service = accounts::RunwayServiceNew::make(recording, std::nullopt);
    const RunwayKeySource source = runwayKeyFromAccounts(*service);
    EXPECT_EQ(fromJobThread(source), "rw-stored-key");
    EXPECT_EQ(service->key().get(), "rw-stored-key");
    // The count is taken after the first successful load. Only growth from here fails the test, so
    // the first load may read the keychain as often as it needs.
    const int reads = recording.calls;
    EXPECT_EQ(fromJobThread(source), "rw-stored-key");
    EXPECT_EQ(recording.calls, reads);
}

}  // namespace
}  // namespace tamsel::clients
