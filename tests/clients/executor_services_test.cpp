// Each provider executor's job reads the application services it was given (the credential, the
// user's shapes, HiFi), not whatever the process holds elsewhere.

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "clients/executor_services_test_support.hpp"
#include "clients/google/gemini_ruck_executor.hpp"
#include "clients/openai_runway/openai_ruck_executor.hpp"
#include "clients/openai_runway/runway/runway_ruck_executor.hpp"
#include "jobs/executor_inputs.hpp"
#include "jobs/ruck_test_support.hpp"
#include "platform/main_thread.hpp"

namespace tamsel::clients {
namespace {

// Runs `work` on a job's thread while this thread, the main context, answers its questions.
template <class T>
T onJobThread(const std::function<T(std::stop_token)>& work) {
    // The job writes the answer before it sets the flag, and this thread reads the answer only
    // after the join, so the two never touch it at once.
    std::optional<T> answer;
    std::atomic<bool> done{false};
    // Declared after the answer and the flag it refers to, so it is also destroyed, and thereby
    // joined, before them.
    std::jthread job([&](std::stop_token stop) {
        answer.emplace(work(stop));
        done = true;
    });
    // Waiting in join() here would block the thread that has to answer the job, and neither would
    // get any further. Running the main thread's work until the flag is set avoids that.
    EXPECT_TRUE(platform::MainThread::runUntil([&] { return done.load(); }));
    // Does nothing to a job that has finished. If the wait above gave up, it tells the job to end,
    // since the join would otherwise wait for it.
    job.request_stop();
    job.join();
    return answer ? std::move(*answer) : T{};
}

// Holds two sets of settings that differ: the ones handed to the job, and a default set the job
// must not end up with.
class ExecutorServicesTest : public ::testing::Test {
protected:
    void SetUp() override {
        platform::MainThread::initialize();
        // A shape other than the default one, so that a job that read other settings would differ.
        own.mediaSettings.setSelectedAspectRatio(UserAspectRatio::portrait);
        ASSERT_TRUE(own.userDefaults.set(jobs::kHighFidelityModeEnabledKey, true).has_value());
    }

    // Declared first because the other store puts its file in this object's folder.
    testing::OwnExecutorServices own;
    // A second file in the same folder. Nothing is written to it, so the settings read through it
    // keep their defaults.
    platform::SettingsStore otherDefaults{own.folder / "other.json"};
    MediaDimensionSettings defaultShape{otherDefaults};
};

TEST_F(ExecutorServicesTest, AnOpenAIJobTakesTheGivenKeySizesAndHiFi) {
    own.openAI->key().set("sk-given");
    // The checks at the end prove something only if the two settings give different sizes. If they
    // were equal, a job that read the wrong ones would pass too.
    ASSERT_NE(own.mediaSettings.openAISize(), defaultShape.openAISize());
    ASSERT_NE(soraVideoSettings(own.mediaSettings).size, soraVideoSettings(defaultShape).size);
    // Plain values copied out of the job, so that the environment and its stop token stay on the
    // job's thread.
    struct Read {
        std::optional<std::string> authorization;
        bool hiFi = false;
        OpenAIGPTImage1Size imageSize{};
        MediaSize videoSize;
    };
    // Made on the main thread and captured by reference. That holds because onJobThread joins the
    // job before it returns.
    const ExecutorServices services = own.services();
    const Read read = onJobThread<Read>([&](std::stop_token stop) {
        const OpenAIJobEnvironment environment = OpenAIJobEnvironment::application(services, stop);
        Read answer;
        // If either step fails, the authorization stays empty and the comparison below reports it.
        if (const auto interactor = environment.makeInteractor()) {
            if (const auto authorization = interactor->authorization()) {
                // Signing an empty request shows the header the key leads to, here "Bearer
                // sk-given", without sending anything.
                answer.authorization = authorization->sign(tolms::URLRequest{}).headers.value("Authorization");
            }
        }
        answer.hiFi = environment.highFidelity();
        answer.imageSize = environment.imageSize();
        answer.videoSize = environment.videoSettings().size;
        return answer;
    });
    EXPECT_EQ(read.authorization, "Bearer sk-given");
    EXPECT_TRUE(read.hiFi);
    EXPECT_EQ(read.imageSize, own.mediaSettings.openAISize());
    EXPECT_EQ(read.videoSize, soraVideoSettings(own.mediaSettings).size);
}

TEST_F(ExecutorServicesTest, AGeminiJobTakesTheGivenKeyAndShapes) {
    own.gemini->key().set("AIza-given");
    const StepSettings expected = stepSettings(own.mediaSettings);
    ASSERT_NE(expected.imageRatio, stepSettings(defaultShape).imageRatio);
    // The source is made on the main thread but called on the job's, as the lambda below does with
    // its own stop token.
    const GeminiJobServicesSource source = geminiJobServicesFromApplication(own.services());
    const auto read = onJobThread<std::optional<GeminiJobServices>>([&](std::stop_token stop) { return source(stop); });
    ASSERT_TRUE(read);
    EXPECT_EQ(read->settings.imageRatio, expected.imageRatio);
    EXPECT_EQ(read->settings.videoRatio, expected.videoRatio);
    // The authorization is itself a function held in an optional, so it is checked before it is
    // called, and its own result is checked again.
    ASSERT_TRUE(read->authorization);
    const auto authorization = (*read->authorization)();
    ASSERT_TRUE(authorization);
    EXPECT_EQ(authorization->secrets, std::vector<std::string>{"AIza-given"});
}

TEST_F(ExecutorServicesTest, ARunwayJobTakesTheGivenKeyAndRatios) {
    own.runway->key().set("rw-given");
    const RunwayRatios expected = pickedRunwayRatios(own.mediaSettings);
    ASSERT_NE(expected.textToImage, pickedRunwayRatios(defaultShape).textToImage);
    // Declared before both runs because the services are built with it and the key is read from
    // them later.
    jobs::testing::FakeCoordinator coordinator;
    const ExecutorServices services = own.services();
    const auto read = onJobThread<std::optional<RunwayJobServices>>(
        [&](std::stop_token stop) { return applicationRunwayServices(services, coordinator, stop); });
    ASSERT_TRUE(read);
    EXPECT_EQ(read->ratios.textToImage, expected.textToImage);
    EXPECT_EQ(read->ratios.gen4, expected.gen4);
    EXPECT_EQ(read->ratios.transition, expected.transition);
    EXPECT_EQ(read->ratios.aleph, expected.aleph);
    // The first run's stop token has been stopped by now, so the key is asked for in a second run
    // with a token of its own.
    const auto key = onJobThread<std::optional<accounts::KeyService::KeyResult>>(
        [&](std::stop_token stop) { return read->key(stop); });
    // There are two layers to pass: the optional from the job and the result inside it. The double
    // dereference below needs both to hold a value.
    ASSERT_TRUE(key && key->has_value());
    EXPECT_EQ(**key, "rw-given");
}

}  // namespace
}  // namespace tamsel::clients
