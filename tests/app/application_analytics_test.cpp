/*
 * Drives reporting from end to end: signals of the canvas coordinator and direct job calls pass
 * through one analytics object into a client, which posts them as a batch to a local fake server.
 * The coordinator is attached and the device identifier awaited before the first event, so the
 * batch opens with the identify event. The received batch is then reduced to pairs of name and
 * properties and compared in order.
 */
#include "app/application_analytics.hpp"

#include <gtest/gtest.h>

#include <chrono>

#include "accounts/keychain_test_support.hpp"
#include "canvas/bridge/own_coordinator.hpp"
#include "platform/main_thread.hpp"
#include "support/fake_http_server.hpp"
#include "support/temp_dir.hpp"

namespace tamsel::app {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using records::Ruck;
using tamsel::testing::Answer;
using tamsel::testing::FakeHttpServer;
using tamsel::testing::TempDir;

// What the canvas and the jobs report reaches the endpoint in the forms the senders fix, under the
// installation's hashed identity once the identifier has been loaded.
TEST(ApplicationAnalyticsTest, TheCanvasAndTheJobsReportUnderTheHashedIdentity) {
    gtk_init();
    platform::MainThread::initialize();
    FakeHttpServer server;
    server.answer("POST", "/batch/", Answer::rawJson(200, "{}"));
    TempDir folder;
    accounts::AnalyticsClient client;
    // With an interval of an hour, no timed send falls within the test, so the explicit flush
    // delivers all events in one batch.
    client.setup({.projectKey = "phc_key",
                  .endpoint = server.baseUrl() + "/batch/",
                  .queueFile = folder / "queue.jsonl",
                  .transport = std::make_shared<tolms::DefaultTransport>(),
                  .sendInterval = 1h});
    accounts::testing::IsolatedKeychain keychain;
    accounts::DeviceIdService deviceIds(keychain.provider);
    tamsel::testing::OwnCoordinator coordinator;
    // Declared after the client, the identifier service and the coordinator, and so destroyed
    // before them.
    ApplicationAnalytics analytics(client);
    analytics.attach(coordinator);

    analytics.identifyWhenKnown(deviceIds);
    // The identifier arrives asynchronously and the main loop must run for it; events captured too
    // early could precede the identify event.
    ASSERT_TRUE(platform::MainThread::runUntil([&] { return deviceIds.deviceId().get().has_value(); }, 30s));
    coordinator.pageCommands().canvasSelected();
    coordinator.selectionExport().tolmExported(3, "menu");
    analytics.ruckStarted(Ruck::Provider::gemini, Ruck::OutputKind::image);
    analytics.ruckFailed(Ruck::Provider::runway, Ruck::OutputKind::video, "Timed out");
    analytics.capture("snapshotLoadFailure", {{"reason", "native"}});
    analytics.snapshotLoadSuccess(2, 5, 0);
    ASSERT_TRUE(client.flush());

    const json events = server.requestsTo("POST", "/batch/").at(0).json()["batch"];
    // The pairs are built with json::array because a braced list of string-led pairs would become
    // an object. Types count in the comparison: the export count is the text "3", while the
    // snapshot counts stay numbers.
    const json expected = json::array({
        json::array({"$identify", json::object()}),
        json::array({"canvasSelected", json::object()}),
        json::array({"tolmExport", {{"count", "3"}, {"method", "menu"}}}),
        json::array({"ruckStarted", {{"provider", "Gemini"}, {"outputKind", "image"}}}),
        json::array({"ruckFailed", {{"provider", "Runway"}, {"outputKind", "video"}, {"error", "Timed out"}}}),
        json::array({"snapshotLoadFailure", {{"reason", "native"}}}),
        json::array({"snapshotLoadSuccess", {{"pages", 2}, {"shapes", 5}, {"assets", 0}}}),
    });
    json seen = json::array();
    for (const json& event : events) {
        seen.push_back(json::array({event["event"], event["properties"]}));
        // Checked for each event, since a batch could mix identities even when names and
        // properties match.
        EXPECT_EQ(event["distinct_id"], accounts::AnalyticsClient::distinctIdFor(*deviceIds.deviceId().get()));
    }
    EXPECT_EQ(seen, expected);
}

}  // namespace
}  // namespace tamsel::app
