#include "accounts/update/software_updater.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "accounts/update_test_support.hpp"
#include "accounts/update_wrapper/updater_wrapper.hpp"
#include "accounts/updater.hpp"
#include "platform/dates.hpp"
#include "platform/logger.hpp"
#include "support/fake_http_server.hpp"
#include "support/temp_dir.hpp"

namespace tamsel::accounts {
namespace {

using namespace std::chrono_literals;
using platform::MainThread;
using tamsel::testing::Answer;
using tamsel::testing::FakeHttpServer;
using tamsel::testing::TempDir;
using testing::itemJson;
using testing::ReleaseKey;

constexpr std::string_view kRelease = "the release archive's bytes";

class SoftwareUpdaterTest : public ::testing::Test {
protected:
    void SetUp() override {
        MainThread::initialize();
        (void)settings.set(update_setting::feedURL, server.baseUrl() + "/feed.json");
        (void)settings.set(update_setting::publicKey, key.publicKeyText());
        server.answer("GET", "/tamsel-0.2.0.tar.xz", Answer::text(200, std::string(kRelease), "application/x-xz"));
    }

    std::unique_ptr<SoftwareUpdater> makeUpdater() {
        return std::make_unique<SoftwareUpdater>(
            SoftwareUpdater::Options{settings, clock, std::make_shared<tolms::DefaultTransport>(), "0.1.0", downloads});
    }
    void publish(const std::string& items) {
        server.answer("GET", "/feed.json", Answer::text(200, key.feed(R"({"items":[)" + items + "]}")));
    }
    std::string release(std::string_view version, const std::string& signature) {
        return itemJson(version, server.baseUrl() + "/tamsel-0.2.0.tar.xz", kRelease.size(), signature);
    }
    std::size_t feedRequests() const { return server.requestsTo("GET", "/feed.json").size(); }

    ReleaseKey key;
    FakeHttpServer server;
    TempDir temp;
    platform::SettingsStore settings{temp / "settings.json"};
    std::filesystem::path downloads = temp / "Updates";
    platform::ManualClock clock;
};

TEST_F(SoftwareUpdaterTest, ANewerSignedReleaseIsDownloadedAndKept) {
    publish(release("0.2.0", key.fileSignature(kRelease)) + "," + release("0.0.9", key.fileSignature(kRelease)));
    const auto updater = makeUpdater();
    updater->start(false, 86400);
    const auto result = updater->checkNow();
    ASSERT_TRUE(result.has_value()) << result.error().message();
    ASSERT_TRUE(result->update.has_value());
    EXPECT_EQ(result->update->version, "0.2.0");
    EXPECT_EQ(result->update->file, downloads / "tamsel-0.2.0.update");
    EXPECT_EQ(temp.readFile("Updates/tamsel-0.2.0.update"), kRelease);
    EXPECT_EQ(updater->readyUpdate(), result->update);
    EXPECT_EQ(updater->lastUpdateCheckDate(), std::chrono::time_point_cast<std::chrono::seconds>(clock.wallNow()));
    EXPECT_EQ(settings.string(update_setting::lastCheckDate), platform::formatIso8601(clock.wallNow()));
}

TEST_F(SoftwareUpdaterTest, NothingUnsignedIsKept) {
    const ReleaseKey stranger;
    publish(release("0.2.0", stranger.fileSignature(kRelease)));
    const auto updater = makeUpdater();
    updater->start(false, 86400);
    EXPECT_EQ(updater->checkNow().error().kind, UpdateError::Kind::invalidSignature);
    EXPECT_TRUE(std::filesystem::is_empty(downloads));
    EXPECT_FALSE(updater->readyUpdate().has_value());

    // A feed signed by another key is not read at all.
    server.answer(
        "GET", "/feed.json",
        Answer::text(200, stranger.feed(R"({"items":[)" + release("0.2.0", stranger.fileSignature(kRelease)) + "]}")));
    server.clearRequests();
    EXPECT_EQ(updater->checkNow().error().kind, UpdateError::Kind::invalidSignature);
    EXPECT_EQ(server.requestsTo("GET", "/tamsel-0.2.0.tar.xz").size(), 0u);

    // Nor one whose file is not the size the feed names.
    publish(
        itemJson("0.2.0", server.baseUrl() + "/tamsel-0.2.0.tar.xz", kRelease.size() + 1, key.fileSignature(kRelease)));
    EXPECT_EQ(updater->checkNow().error().kind, UpdateError::Kind::downloadFailed);
    EXPECT_TRUE(std::filesystem::is_empty(downloads));
}

TEST_F(SoftwareUpdaterTest, NoNewerVersionDownloadsNothing) {
    publish(release("0.1.0", key.fileSignature(kRelease)));
    const auto updater = makeUpdater();
    updater->start(false, 86400);
    const auto result = updater->checkNow();
    ASSERT_TRUE(result.has_value());
    EXPECT_FALSE(result->update.has_value());
    EXPECT_EQ(server.requestsTo("GET", "/tamsel-0.2.0.tar.xz").size(), 0u);

    server.answer("GET", "/feed.json", Answer::text(404, "gone"));
    EXPECT_EQ(updater->checkNow().error().kind, UpdateError::Kind::feedUnavailable);
    (void)settings.set(update_setting::publicKey, "not a key");
    EXPECT_EQ(updater->checkNow().error().kind, UpdateError::Kind::invalidPublicKey);
}

TEST_F(SoftwareUpdaterTest, AutomaticChecksRunOnTheInterval) {
    publish(release("0.1.0", key.fileSignature(kRelease)));
    const auto updater = makeUpdater();
    EXPECT_FALSE(updater->canCheckForUpdates());
    updater->start(true, 3600);
    ASSERT_TRUE(server.waitForRequests(1, 10s));
    ASSERT_TRUE(clock.waitForSleepers(1));
    clock.advance(3599s);
    ASSERT_TRUE(clock.waitForSleepers(1));
    EXPECT_EQ(feedRequests(), 1u);
    clock.advance(1s);
    ASSERT_TRUE(server.waitForRequests(2, 10s));

    // Turning automatic checks off stops them.
    ASSERT_TRUE(clock.waitForSleepers(1));
    updater->setAutomaticallyChecksForUpdates(false);
    clock.advance(2h);
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(feedRequests(), 2u);
}

TEST_F(SoftwareUpdaterTest, TheUsersChoicesOutliveARestart) {
    {
        const auto first = makeUpdater();
        first->start(true, 86400);
        EXPECT_TRUE(first->automaticallyChecksForUpdates());
        EXPECT_EQ(first->updateCheckInterval(), 86400);
        first->setAutomaticallyChecksForUpdates(false);
        first->setUpdateCheckInterval(604800);
    }
    const auto second = makeUpdater();
    second->start(true, 86400);
    EXPECT_FALSE(second->automaticallyChecksForUpdates());
    EXPECT_EQ(second->updateCheckInterval(), 604800);

    second->setUpdateCheckInterval(std::nan(""));
    second->setUpdateCheckInterval(-1);
    EXPECT_EQ(second->updateCheckInterval(), 604800);
    (void)settings.set(update_setting::checkInterval, 1e300);
    (void)settings.set(update_setting::automaticallyChecks, "yes");
    EXPECT_EQ(second->updateCheckInterval(), 86400);
    EXPECT_TRUE(second->automaticallyChecksForUpdates());
}

TEST_F(SoftwareUpdaterTest, NoSecondCheckStartsWhileOneRuns) {
    server.answer("GET", "/feed.json", Answer::text(200, key.feed(R"({"items":[]})")).after(300ms));
    const auto updater = makeUpdater();
    updater->start(false, 86400);
    EXPECT_TRUE(updater->canCheckForUpdates());
    updater->checkForUpdates();
    ASSERT_TRUE(server.waitForRequests(1, 10s));
    EXPECT_FALSE(updater->canCheckForUpdates());
    EXPECT_EQ(updater->checkNow().error().kind, UpdateError::Kind::feedUnavailable);
    ASSERT_TRUE(MainThread::runUntil([&] { return updater->canCheckForUpdates(); }));
    EXPECT_EQ(feedRequests(), 1u);
    updater->checkForUpdates();
    EXPECT_TRUE(server.waitForRequests(2, 10s));
}

class UpdaterWrapperTest : public SoftwareUpdaterTest {
protected:
    UpdaterWrapper::UpdaterFactory factory() {
        return [this] {
            ++made;
            return makeUpdater();
        };
    }
    int made = 0;
};

TEST_F(UpdaterWrapperTest, NothingHappensBeforeStart) {
    UpdaterWrapper wrapper(factory());
    wrapper.checkForUpdates();
    wrapper.setAutomaticallyChecksForUpdates(true);
    EXPECT_EQ(made, 0);
    EXPECT_EQ(wrapper.updater(), nullptr);
    EXPECT_FALSE(wrapper.canCheckForUpdates().get());
    EXPECT_EQ(wrapper.updateCheckInterval().get(), 86400);
    EXPECT_EQ(server.requestCount(), 0u);
}

TEST_F(UpdaterWrapperTest, StartMirrorsTheUpdaterOnceAndKeepsTheMirrorsCurrent) {
    publish(release("0.1.0", key.fileSignature(kRelease)));
    (void)settings.set(update_setting::automaticallyChecks, false);
    UpdaterWrapper wrapper(factory());
    wrapper.setUpdateCheckInterval(3600);
    wrapper.start(86400);
    wrapper.start(60);
    EXPECT_EQ(made, 1);
    EXPECT_FALSE(wrapper.automaticallyChecksForUpdates().get());
    EXPECT_EQ(wrapper.updateCheckInterval().get(), 86400);
    EXPECT_TRUE(wrapper.canCheckForUpdates().get());

    int writes = 0;
    const auto token = wrapper.updater()->observe([&](SoftwareUpdater::Property property) {
        if (property == SoftwareUpdater::Property::updateCheckInterval) ++writes;
    });
    int notified = 0;
    wrapper.updateCheckInterval().changed().connect([&](double) { ++notified; });
    wrapper.setUpdateCheckInterval(86400);
    EXPECT_EQ(writes, 0);
    EXPECT_EQ(notified, 0);
    wrapper.setUpdateCheckInterval(604800);
    EXPECT_EQ(writes, 1);
    EXPECT_EQ(wrapper.updater()->updateCheckInterval(), 604800);
    MainThread::runUntil([] { return false; }, 50ms);
    EXPECT_EQ(notified, 1);

    wrapper.checkForUpdates();
    ASSERT_TRUE(MainThread::runUntil([&] { return wrapper.lastUpdateCheckDate().get().has_value(); }));
    ASSERT_TRUE(MainThread::runUntil([&] { return wrapper.canCheckForUpdates().get(); }));
    EXPECT_EQ(wrapper.lastUpdateCheckDate().get(), wrapper.updater()->lastUpdateCheckDate());
}

TEST_F(UpdaterWrapperTest, TurningAutomaticChecksOffWritesOnceAndTheReportChangesNothing) {
    publish(release("0.1.0", key.fileSignature(kRelease)));
    UpdaterWrapper wrapper(factory());
    wrapper.start(86400);
    ASSERT_TRUE(wrapper.automaticallyChecksForUpdates().get());

    int writes = 0;
    const auto token = wrapper.updater()->observe([&](SoftwareUpdater::Property property) {
        if (property == SoftwareUpdater::Property::automaticallyChecksForUpdates) ++writes;
    });
    std::vector<bool> seen;
    wrapper.automaticallyChecksForUpdates().changed().connect([&](bool value) { seen.push_back(value); });
    wrapper.setAutomaticallyChecksForUpdates(false);
    MainThread::runUntil([] { return false; }, 50ms);
    EXPECT_EQ(writes, 1);
    EXPECT_FALSE(wrapper.updater()->automaticallyChecksForUpdates());
    EXPECT_EQ(seen, std::vector<bool>{false});
    // The user's choice is the updater's from now on, also for a later start.
    EXPECT_EQ(settings.value(update_setting::automaticallyChecks), nlohmann::json(false));
}

TEST_F(UpdaterWrapperTest, TheUpdaterStartsForDailyChecksAndSaysSo) {
    publish(release("0.1.0", key.fileSignature(kRelease)));
    const platform::LogCapture capture;
    Updater updater(factory());
    EXPECT_EQ(made, 1);
    EXPECT_TRUE(updater.wrapper().automaticallyChecksForUpdates().get());
    EXPECT_EQ(updater.wrapper().updateCheckInterval().get(), 86400);
    EXPECT_EQ(updater.logger().category(), "Updater");
    EXPECT_EQ(updater.logger().subsystem(), platform::Logger::defaultSubsystem("com.kivoden"));
    const auto lines = capture.records("Updater");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].level, platform::LogLevel::info);
    EXPECT_EQ(lines[0].message, "Updater configured for the production build");
}

}  // namespace
}  // namespace tamsel::accounts
