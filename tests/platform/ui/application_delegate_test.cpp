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
    int resigns = 0;
    void handleDidFinishLaunching() override { ++launches; }
    void handleDidResignActive() override { ++resigns; }
    OSTerminateReply handleShouldTerminate(GApplication*) override { return reply; }
};

class ApplicationDelegateTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        gtk_init();
        MainThread::initialize();
    }
    void SetUp() override {
        // A registered application stays exported on the session bus under a path made from its
        // id: each test gets its own, so that they can run in one process.
        static int count = 0;
        const std::string id = "com.tamsel.test.Delegate" + std::to_string(++count);
        application = G_APPLICATION(gtk_application_new(id.c_str(), G_APPLICATION_NON_UNIQUE));
    }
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

TEST_F(ApplicationDelegateTest, LosingFocusToAnotherWindowCallsTheHookOnce) {
    ScriptedDelegate delegate(quits);
    delegate.attach(GTK_APPLICATION(application));
    ASSERT_TRUE(g_application_register(application, nullptr, nullptr));
    auto* first = GTK_WINDOW(gtk_application_window_new(GTK_APPLICATION(application)));
    auto* second = GTK_WINDOW(gtk_application_window_new(GTK_APPLICATION(application)));
    // A window outside the application stands in for another program taking the focus.
    auto* outsider = GTK_WINDOW(gtk_window_new());
    auto focus = [](GtkWindow* window) {
        gtk_window_present(window);
        return MainThread::runUntil([&] { return gtk_window_is_active(window) != FALSE; });
    };
    // Longer than the grace period in which a loss of focus may still turn out to be a move.
    auto settle = [] { MainThread::runUntil([] { return false; }, 500ms); };

    ASSERT_TRUE(focus(first));
    // Focus moving between the application's own windows is no loss of focus.
    ASSERT_TRUE(focus(second));
    ASSERT_TRUE(focus(first));
    settle();
    EXPECT_EQ(delegate.resigns, 0);

    ASSERT_TRUE(focus(outsider));
    settle();
    EXPECT_EQ(delegate.resigns, 1);

    // Coming back and leaving again is a second loss; windows added later are watched too.
    auto* third = GTK_WINDOW(gtk_application_window_new(GTK_APPLICATION(application)));
    ASSERT_TRUE(focus(third));
    ASSERT_TRUE(focus(outsider));
    settle();
    EXPECT_EQ(delegate.resigns, 2);

    for (GtkWindow* window : {first, second, third, outsider}) gtk_window_destroy(window);
}

}  // namespace
}  // namespace tamsel::platform::ui
