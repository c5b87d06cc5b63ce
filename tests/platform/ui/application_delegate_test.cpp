#include "platform/ui/application_delegate.hpp"

#include <gtest/gtest.h>

#include "platform/main_thread.hpp"

namespace tamsel::platform::ui {
namespace {

using namespace std::chrono_literals;

class ScriptedDelegate : public ApplicationDelegateBase {
public:
    explicit ScriptedDelegate(int& quits) : ApplicationDelegateBase([&quits](GApplication*) { ++quits; }) {}
    OSTerminateReply reply = OSTerminateReply::terminateNow;
    int launches = 0;
    void handleDidFinishLaunching() override { ++launches; }
    OSTerminateReply handleShouldTerminate(GApplication*) override { return reply; }
};

class ApplicationDelegateTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        gtk_init();
        MainThread::initialize();
    }
    void SetUp() override { application = G_APPLICATION(gtk_application_new(nullptr, G_APPLICATION_NON_UNIQUE)); }
    void TearDown() override { g_object_unref(application); }
    GApplication* application = nullptr;
    int quits = 0;
};

TEST_F(ApplicationDelegateTest, RepliesMapToThePlatformValues) {
    struct Case {
        OSTerminateReply reply;
        int platform;
        int quits;
    };
    for (const Case& c : {Case{OSTerminateReply::terminateNow, 1, 1}, Case{OSTerminateReply::terminateCancel, 0, 0},
                          Case{OSTerminateReply::terminateLater, 2, 0}}) {
        int count = 0;
        ScriptedDelegate delegate(count);
        delegate.reply = c.reply;
        EXPECT_EQ(delegate.applicationShouldTerminate(application), c.platform);
        EXPECT_EQ(count, c.quits);
    }
    int count = 0;
    ApplicationDelegateBase plain([&](GApplication*) { ++count; });
    EXPECT_EQ(plain.applicationShouldTerminate(application), 1);
    EXPECT_EQ(count, 1);
}

TEST_F(ApplicationDelegateTest, ALaterQuitIsAnsweredOnceByTheCompletion) {
    ScriptedDelegate delegate(quits);
    delegate.reply = OSTerminateReply::terminateLater;
    ASSERT_EQ(delegate.applicationShouldTerminate(application), 2);
    bool workRan = false;
    TerminationTimer timer = delegate.scheduleTerminationTimeout(0.05, [&] { workRan = true; });
    EXPECT_TRUE(workRan);
    EXPECT_TRUE(timer.isValid());
    EXPECT_EQ(quits, 0);

    delegate.finishDelayedTermination(timer);
    EXPECT_EQ(quits, 1);
    EXPECT_FALSE(timer.isValid());
    MainThread::runUntil([] { return false; }, 150ms);  // well past the time-out
    EXPECT_EQ(quits, 1);
}

TEST_F(ApplicationDelegateTest, ALaterQuitGoesAheadWhenTheTimeOutPasses) {
    ScriptedDelegate delegate(quits);
    delegate.reply = OSTerminateReply::terminateLater;
    delegate.applicationShouldTerminate(application);
    TerminationTimer timer = delegate.scheduleTerminationTimeout(0.01, [] {});
    EXPECT_TRUE(MainThread::runUntil([&] { return quits == 1; }));
    EXPECT_FALSE(timer.isValid());
    // The work completing afterwards answers nothing more.
    delegate.finishDelayedTermination(timer);
    EXPECT_EQ(quits, 1);
}

TEST_F(ApplicationDelegateTest, LaunchingCallsTheHook) {
    ScriptedDelegate delegate(quits);
    delegate.attach(GTK_APPLICATION(application));
    ASSERT_TRUE(g_application_register(application, nullptr, nullptr));
    EXPECT_EQ(delegate.launches, 1);
}

}  // namespace
}  // namespace tamsel::platform::ui
