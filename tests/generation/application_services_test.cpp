#include "generation/application_services.hpp"

#include <gtest/gtest.h>

#include "clients/executor_services_test_support.hpp"
#include "clients/google/gemini_ruck_executor.hpp"
#include "jobs/executor_inputs.hpp"
#include "platform/main_thread.hpp"

namespace tamsel::generation {
namespace {

// A set made over given defaults and settings keeps to them: its toggles write the given defaults
// and follow the given settings; its registry holds the application's executors.
TEST(ApplicationServicesTest, TheSetWorksOverTheFoundationsItWasGiven) {
    platform::MainThread::initialize();
    clients::testing::OwnExecutorServices own;
    ApplicationServices services{own.services()};

    services.toggles.setHiFi(true);
    EXPECT_TRUE(own.userDefaults.boolean(jobs::kHighFidelityModeEnabledKey));
    own.mediaSettings.setSelectedReferenceFitPolicy(clients::ReferenceFitPolicy::fit);
    EXPECT_TRUE(services.toggles.fitPolicy().get());
    services.toggles.setFitPolicy(false);
    EXPECT_EQ(own.mediaSettings.selectedReferenceFitPolicy().get(), clients::ReferenceFitPolicy::fill);

    EXPECT_NE(
        dynamic_cast<clients::GeminiRuckExecutor*>(services.registry.makeExecutor(records::APIService::gemini).get()),
        nullptr);
}

}  // namespace
}  // namespace tamsel::generation
