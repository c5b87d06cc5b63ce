#include "records/generation_status.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <thread>

namespace tamsel::records {
namespace {

using records::GenerationEvent;

GenerationContext sampleContext() {
    return GenerationContext{
        Uuid::random(), Ruck::Provider::runway, Ruck::OutputKind::video, {Uuid::random()}, std::nullopt};
}

TEST(GenerationErrorTest, Descriptions) {
    const std::pair<GenerationError, const char*> cases[] = {
        {GenerationError::missingAuthenticator("OpenAI"), "OpenAI API key missing"},
        {GenerationError::missingAuthenticator(""), " API key missing"},
        {GenerationError::timeout("Runway"), "Runway request timed out"},
        {GenerationError::timeout(" runway "), " runway  request timed out"},
        {GenerationError::cancelled(), "Generation cancelled"},
        {GenerationError::apiError({"Your Runway API key is invalid.", "APIError", 0}, 401, false),
         "Your Runway API key is invalid."},
    };
    for (const auto& [error, text] : cases) {
        EXPECT_EQ(error.message(), text);
    }
}

TEST(GenerationErrorTest, RetryOfferedForTimeoutsAndRetryableProviderErrors) {
    EXPECT_TRUE(GenerationError::timeout("Runway").offersRetry());
    EXPECT_TRUE(GenerationError::apiError({"busy", "", 0}, 503, true).offersRetry());
    EXPECT_FALSE(GenerationError::apiError({"bad", "", 0}, 400, false).offersRetry());
    EXPECT_FALSE(GenerationError::missingAuthenticator("OpenAI").offersRetry());
    EXPECT_FALSE(GenerationError::cancelled().offersRetry());
}

TEST(GenerationStatusEventTest, TaskFailureCarriesTheBareMessageAsItsError) {
    const GenerationContext context = sampleContext();
    const GenerationStatusEvent event = GenerationStatusEvent::taskFailure(context, "Out of credits");
    EXPECT_EQ(event.interactionId, context.interactionId);
    EXPECT_EQ(event.context.interactionId, context.interactionId);
    EXPECT_EQ(event.message, "Task failed: Out of credits");
    const auto* failed = event.event.get<GenerationEvent::GenerationFailed>();
    ASSERT_NE(failed, nullptr);
    EXPECT_EQ(failed->error.errorCase(), GenerationError::Case::apiError);
    EXPECT_EQ(failed->error.message(), "Out of credits");
    EXPECT_FALSE(failed->error.isRetryable());
    EXPECT_FALSE(failed->error.offersRetry());
    EXPECT_FALSE(failed->error.httpStatus());
    EXPECT_EQ(failed->error.underlying(), (ErrorValue{"Out of credits", "Task", -1}));
}

TEST(FormatElapsedTimeTest, SecondsThenMinutes) {
    const std::pair<double, const char*> cases[] = {
        {0, "0.0s"},
        {5.04, "5.0s"},
        {0.05, "0.1s"},
        {59.94, "59.9s"},
        {59.96, "60.0s"},
        {60.0, "1m 0s"},
        {61.9, "1m 1s"},
        {119.999, "1m 59s"},
        {3600, "60m 0s"},
        {3725.5, "62m 5s"},
        {1e12, "16666666666m 40s"},
        {std::numeric_limits<double>::quiet_NaN(), "0.0s"},
        {std::numeric_limits<double>::infinity(), "0.0s"},
    };
    for (const auto& [seconds, text] : cases) {
        EXPECT_EQ(formatElapsedTime(seconds), text) << seconds;
    }
}

TEST(GenerationStatusNotifierTest, CopiesShareStreamsAndNothingIsReplayed) {
    const GenerationStatusNotifier notifier;
    const GenerationStatusNotifier copy = notifier;
    const GenerationContext context = sampleContext();

    copy.statusEvents().send(GenerationStatusEvent::taskFailure(context, "before anyone listened"));
    copy.elapsedTimeEvents().send({context.interactionId, 1.0});

    std::vector<std::string> messages;
    std::vector<std::thread::id> threads;
    std::vector<double> elapsed;
    const auto statusSubscription = notifier.statusEvents().subscribe([&](const GenerationStatusEvent& event) {
        messages.push_back(event.message);
        threads.push_back(std::this_thread::get_id());
    });
    const auto elapsedSubscription =
        notifier.elapsedTimeEvents().subscribe([&](const ElapsedTime& tick) { elapsed.push_back(tick.seconds); });

    std::thread sender([&] {
        copy.statusEvents().send(GenerationStatusEvent::taskFailure(context, "late"));
        copy.elapsedTimeEvents().send({context.interactionId, 2.0});
    });
    const std::thread::id senderId = sender.get_id();
    sender.join();

    EXPECT_EQ(messages, std::vector<std::string>{"Task failed: late"});
    EXPECT_EQ(threads, std::vector<std::thread::id>{senderId}) << "delivered on the sending thread";
    EXPECT_EQ(elapsed, std::vector<double>{2.0});
}

}  // namespace
}  // namespace tamsel::records
