#include "app/app_delegate.hpp"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <functional>
#include <optional>
#include <string>

#include "platform/main_thread.hpp"

namespace tamsel::app {
namespace {

using namespace std::chrono_literals;
using platform::MainThread;
using Origin = KivodenAppDelegate::QuitOrigin;

// A canvas whose save answers as told: at once with success or failure, or never.
struct FakeCanvas {
    enum class Save { succeeds, fails, hangs };
    Save save = Save::succeeds;
    bool loadHeld = false;
    int saves = 0;

    KivodenAppDelegate::Canvas canvas() {
        return {.isLoadHeld = [this] { return loadHeld; },
                .save =
                    [this](std::function<void(bool)> done) {
                        ++saves;
                        if (save == Save::hangs) return;
                        const bool saved = save == Save::succeeds;
                        done(saved);
                    }};
    }
};

class AppDelegateTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        gtk_init();
        MainThread::initialize();
    }
    void SetUp() override {
        static int count = 0;
        const std::string id = "com.tamsel.test.Quit" + std::to_string(++count);
        application = G_APPLICATION(gtk_application_new(id.c_str(), G_APPLICATION_NON_UNIQUE));
        delegate.emplace([this](GApplication*) { ++quits; });
        delegate->saveTimeout = 0.2;
        delegate->canvas = fake.canvas();
        delegate->onQuitAbandoned = [this] { ++abandoned; };
    }
    void TearDown() override {
        delegate.reset();
        if (application != nullptr) g_object_unref(application);
        application = nullptr;
    }
    // A new delegate and application, as at the start of a test.
    void fresh() {
        TearDown();
        quits = 0;
        abandoned = 0;
        SetUp();
    }
    void settle(std::chrono::milliseconds time = 400ms) {
        MainThread::runUntil([] { return false; }, time);
    }

    GApplication* application = nullptr;
    FakeCanvas fake;
    std::optional<KivodenAppDelegate> delegate;
    int quits = 0;
    int abandoned = 0;
};

TEST_F(AppDelegateTest, TheSaveDecidesWhetherTheApplicationEnds) {
    struct Case {
        const char* name;
        FakeCanvas::Save save;
        bool loadHeld;
        int saves;
        int quits;
        bool failureReported;
    };
    const Case cases[] = {
        {"saved", FakeCanvas::Save::succeeds, false, 1, 1, false},
        {"failed", FakeCanvas::Save::fails, false, 1, 0, true},
        {"hangs past the time-out", FakeCanvas::Save::hangs, false, 1, 1, false},
        {"collection still loading or failed to load", FakeCanvas::Save::succeeds, true, 0, 1, false},
    };
    for (const Case& c : cases) {
        fake = FakeCanvas{};
        fresh();
        fake.save = c.save;
        fake.loadHeld = c.loadHeld;
        bool reported = false;
        delegate->prompts.reportFailedSave = [&](std::function<void(bool)>) { reported = true; };
        delegate->requestQuit(application, Origin::person);
        // Neither the save nor the quit happens inside the request: its caller returns first.
        EXPECT_EQ(fake.saves, 0) << c.name;
        settle();
        EXPECT_EQ(fake.saves, c.saves) << c.name;
        EXPECT_EQ(quits, c.quits) << c.name;
        EXPECT_EQ(reported, c.failureReported) << c.name;
        EXPECT_FALSE(delegate->isTerminationPending()) << c.name;
    }
}

TEST_F(AppDelegateTest, AfterAFailedSaveThePersonChoosesAndCanQuitAgain) {
    fake.save = FakeCanvas::Save::fails;
    std::function<void(bool)> answer;
    delegate->prompts.reportFailedSave = [&](std::function<void(bool)> reply) { answer = std::move(reply); };
    delegate->requestQuit(application, Origin::person);
    settle();
    ASSERT_TRUE(answer);
    EXPECT_EQ(quits, 0);
    answer(false);  // keep the window
    EXPECT_EQ(abandoned, 1);
    EXPECT_FALSE(delegate->isQuitting());

    // The folder can be written again: the next quit saves and ends.
    fake.save = FakeCanvas::Save::succeeds;
    delegate->requestQuit(application, Origin::person);
    settle();
    EXPECT_EQ(fake.saves, 2);
    EXPECT_EQ(quits, 1);

    // Choosing to quit without the edits ends at once.
    fake = FakeCanvas{.save = FakeCanvas::Save::fails};
    fresh();
    delegate->prompts.reportFailedSave = [&](std::function<void(bool)> reply) { reply(true); };
    delegate->requestQuit(application, Origin::system);
    settle();
    EXPECT_EQ(quits, 1);
}

TEST_F(AppDelegateTest, RunningJobsAreAskedAboutOnlyWhenAPersonQuits) {
    std::size_t running = 2;
    delegate->runningJobs = [&] { return running; };
    std::function<void(bool)> answer;
    std::size_t askedAbout = 0;
    delegate->prompts.confirmQuitWithJobs = [&](std::size_t jobs, std::function<void(bool)> reply) {
        askedAbout = jobs;
        answer = std::move(reply);
    };
    delegate->requestQuit(application, Origin::person);
    delegate->requestQuit(application, Origin::person);  // a second Ctrl+Q joins the first
    settle(100ms);
    EXPECT_EQ(askedAbout, 2u);
    EXPECT_EQ(fake.saves, 0);
    answer(false);
    EXPECT_EQ(abandoned, 1);
    EXPECT_EQ(quits, 0);

    delegate->requestQuit(application, Origin::person);
    answer(true);
    settle();
    EXPECT_EQ(fake.saves, 1);
    EXPECT_EQ(quits, 1);

    // A signal is not asked about, and goes past a question still open.
    fake = FakeCanvas{};
    fresh();
    delegate->runningJobs = [&] { return running; };
    answer = nullptr;
    delegate->prompts.confirmQuitWithJobs = [&](std::size_t, std::function<void(bool)> reply) {
        answer = std::move(reply);
    };
    delegate->requestQuit(application, Origin::person);
    ASSERT_TRUE(answer);
    delegate->requestQuit(application, Origin::system);
    settle();
    EXPECT_EQ(quits, 1);
    answer(true);  // the stale answer changes nothing
    settle(100ms);
    EXPECT_EQ(quits, 1);
}

TEST(RunningJobsQuestionTest, TheQuestionSpeaksOfOneGenerationOrOfSeveral) {
    const RunningJobsQuestion one{"A generation is still running.",
                                  "Quitting now cancels it; its result will not appear on the canvas."};
    const RunningJobsQuestion several{"Generations are still running.",
                                      "Quitting now cancels them; their results will not appear on the canvas."};
    EXPECT_EQ(runningJobsQuestion(1), one);
    EXPECT_EQ(runningJobsQuestion(2), several);
    EXPECT_EQ(runningJobsQuestion(7), several);
}

TEST_F(AppDelegateTest, WithoutACanvasTheQuitIsImmediate) {
    delegate->canvas = {};
    delegate->requestQuit(application, Origin::system);
    EXPECT_EQ(quits, 1);
}

}  // namespace
}  // namespace tamsel::app
