/*
 * Drives an AnalyticsClient against a local fake HTTP server and checks what arrives there, what
 * stays in the queue file, and which configuration the settings and the environment yield. The
 * fixture's batch size and interval are too large to cause a send, so a test decides when events
 * leave by calling flush or by lowering the batch size. Three views are compared: queuedCount for
 * the client, sentBatches for the server and queueLines for the disk. The last two tests need no
 * server and look only at the configuration and the key type names.
 */
#include "accounts/analytics/analytics_client.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "accounts/analytics/analytics.hpp"
#include "platform/sha256.hpp"
#include "support/fake_http_server.hpp"
#include "support/temp_dir.hpp"

namespace tamsel::accounts {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using records::Ruck;
using tamsel::testing::Answer;
using tamsel::testing::FakeHttpServer;
using tamsel::testing::TempDir;

constexpr std::string_view kKey = "phc_TestProjectKey0123456789abcdefghijklmnopqrstu";

class AnalyticsClientTest : public ::testing::Test {
protected:
    // The default answer accepts a batch. A test that needs a refusal registers another answer for
    // the same route, which then takes the place of this one.
    void SetUp() override { server.answer("POST", "/batch/", Answer::rawJson(200, R"({"status":1})")); }

    // Passing a null key means no key at all, while leaving the argument out gives a usable one.
    // The queue file lies in the fixture's folder, so clients made one after another share it,
    // which the restart test depends on.
    AnalyticsConfiguration configuration(std::optional<std::string> key = std::string(kKey)) const {
        AnalyticsConfiguration result;
        result.projectKey = std::move(key);
        result.endpoint = server.baseUrl() + "/batch/";
        result.queueFile = folder / "state" / "analytics-queue.jsonl";
        result.transport = std::make_shared<tolms::DefaultTransport>();
        // Nothing goes out on its own unless a test asks for it.
        result.batchSize = 1000;
        // An hour is far longer than the longest wait in these tests, 10 seconds, so a request
        // seen without a flush can only come from a full batch.
        result.sendInterval = 1h;
        return result;
    }

    // Nothing here filters by the answer given, so batches the server refused are returned along
    // with accepted ones.
    std::vector<json> sentBatches() const {
        std::vector<json> batches;
        for (const auto& request : server.requestsTo("POST", "/batch/")) batches.push_back(request.json());
        return batches;
    }

    // Reads the file afresh at each call. A file that cannot be opened gives an empty list, so a
    // test that must tell a missing file from an empty one asks the file system instead.
    std::vector<std::string> queueLines() const {
        std::ifstream in(folder / "state" / "analytics-queue.jsonl");
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }

    FakeHttpServer server;
    TempDir folder;
};

// Every sender's event as the endpoint receives it: the names, keys and value kinds are what the
// analysis downstream counts on (a count as text, page figures as numbers, Booleans as Booleans).
TEST_F(AnalyticsClientTest, EventsArriveWithTheKeyTheHashedIdentityAndTheirPropertyForms) {
    AnalyticsClient client;
    client.setup(configuration());
    const auto deviceId = platform::Uuid::random();
    // Identifying comes before the events, so they all carry the hashed identity and the $identify
    // event is the first in the queue.
    client.identify(deviceId);

    // Each sender is kept as a closure beside the event it should produce, so the whole batch can
    // be compared by position after all of them have run.
    struct Case {
        std::function<void()> send;
        std::string event;
        json properties;
    };
    const std::vector<Case> cases{
        {[&] { Analytics::ruckStarted(Ruck::Provider::screenshot, Ruck::OutputKind::image, client); },
         "ruckStarted",
         {{"provider", "Screenshot"}, {"outputKind", "image"}}},
        {[&] { Analytics::ruckSucceeded(Ruck::Provider::compose, Ruck::OutputKind::composite, client); },
         "ruckSucceeded",
         {{"provider", "Compose"}, {"outputKind", "composite"}}},
        {[&] { Analytics::ruckFailed(Ruck::Provider::waveSpeed, Ruck::OutputKind::video, "Quota used up", client); },
         "ruckFailed",
         {{"provider", "WaveSpeed"}, {"outputKind", "video"}, {"error", "Quota used up"}}},
        {[&] { Analytics::ruckStarted(Ruck::Provider::openAI, Ruck::OutputKind::text, client); },
         "ruckStarted",
         {{"provider", "OpenAI"}, {"outputKind", "text"}}},
        {[&] { Analytics::tolmExport(3, "menu", client); }, "tolmExport", {{"count", "3"}, {"method", "menu"}}},
        {[&] { Analytics::snapshotLoadSuccess(2, 5, 0, client); },
         "snapshotLoadSuccess",
         {{"pages", 2}, {"shapes", 5}, {"assets", 0}}},
        {[&] {
             client.capture("keyInput", {{"type", std::string(Analytics::rawValue(Analytics::KeyType::google))},
                                         {"success", false}});
         },
         "keyInput",
         {{"type", "google"}, {"success", false}}},
        {[&] { client.capture("canvasSelected"); }, "canvasSelected", json::object()},
    };
    for (const Case& c : cases) c.send();
    ASSERT_TRUE(client.flush());

    const auto batches = sentBatches();
    // The nine events, one from the identification and eight from the table, stay far below the
    // batch size of 1000 and so travel in one request.
    ASSERT_EQ(batches.size(), 1u);
    EXPECT_EQ(batches[0]["api_key"], kKey);
    const json& events = batches[0]["batch"];
    // The extra event is $identify, which puts case 0 at index 1. A batch of another size must end
    // the test here, because the loop below indexes into it.
    ASSERT_EQ(events.size(), cases.size() + 1);
    const std::string identity = AnalyticsClient::distinctIdFor(deviceId);
    EXPECT_EQ(events[0]["event"], "$identify");
    EXPECT_EQ(events[0]["properties"], json::object());
    for (std::size_t index = 0; index < cases.size(); ++index) {
        SCOPED_TRACE(cases[index].event);
        const json& event = events[index + 1];
        EXPECT_EQ(event["event"], cases[index].event);
        EXPECT_EQ(event["properties"], cases[index].properties);
        EXPECT_EQ(event["distinct_id"], identity);
        EXPECT_TRUE(event["timestamp"].is_string());
        EXPECT_TRUE(event["uuid"].is_string());
    }
    // The identifier is a credential elsewhere: neither it nor its plain hash leaves the machine.
    const std::string body = server.requestsTo("POST", "/batch/")[0].body;
    EXPECT_EQ(body.find(deviceId.text()), std::string::npos);
    EXPECT_EQ(body.find(platform::sha256Hex(deviceId.text())), std::string::npos);
    // This is the length of a SHA-256 digest in hex, 32 bytes at two characters each. As the plain
    // hash was ruled out above, the identity has to differ from it.
    EXPECT_EQ(identity.size(), 64u);
    // Accepted events must be gone from the count and from the file, or the next start would send
    // them again.
    EXPECT_EQ(client.queuedCount(), 0u);
    EXPECT_TRUE(queueLines().empty());
}

TEST_F(AnalyticsClientTest, EventsBeforeAnyIdentificationShareOneAnonymousId) {
    AnalyticsClient client;
    client.setup(configuration());
    client.capture("canvasSelected");
    client.capture("canvasSelected");
    ASSERT_TRUE(client.flush());
    const json events = sentBatches().at(0)["batch"];
    // Without an identification there is no $identify event, hence two events and not three. The
    // id's value is left open; it only has to be text and equal in both.
    ASSERT_EQ(events.size(), 2u);
    EXPECT_TRUE(events[0]["distinct_id"].is_string());
    EXPECT_EQ(events[0]["distinct_id"], events[1]["distinct_id"]);
}

TEST_F(AnalyticsClientTest, WithoutAKeyNothingIsKeptOrSentAndAnOldQueueGoes) {
    // Stands for a queue left by an earlier run. Only the first pass of the loop finds it; the
    // second starts without a file and shows that none is created.
    folder.writeFile("state/analytics-queue.jsonl", R"({"event":"canvasSelected","properties":{}})"
                                                    "\n");
    // A key made of blanks and a line break counts as absent, just like a null one.
    for (const std::optional<std::string>& key : {std::optional<std::string>(), std::optional<std::string>("  \n")}) {
        AnalyticsClient client;
        client.setup(configuration(key));
        EXPECT_FALSE(client.isEnabled());
        client.identify(platform::Uuid::random());
        Analytics::tolmExport(1, "menu", client);
        // With nothing left to send flush answers true; the tests below show false for events that
        // had to stay.
        EXPECT_TRUE(client.flush());
        EXPECT_EQ(client.queuedCount(), 0u);
        EXPECT_FALSE(std::filesystem::exists(folder / "state" / "analytics-queue.jsonl"));
    }
    EXPECT_EQ(server.requestCount(), 0u);
}

TEST_F(AnalyticsClientTest, AFullBatchIsSentWithoutWaitingForTheInterval) {
    auto settings = configuration();
    settings.batchSize = 3;
    AnalyticsClient client;
    client.setup(settings);
    for (int index = 0; index < 2; ++index) Analytics::tolmExport(index, "menu", client);
    // Two events are below the batch size of 3, so nothing may arrive during this wait. The third
    // event then has to cause the send by itself, as flush is not called.
    EXPECT_FALSE(server.waitForRequests(1, 300ms));
    Analytics::tolmExport(2, "menu", client);
    ASSERT_TRUE(server.waitForRequests(1, 10s));
    EXPECT_EQ(sentBatches().at(0)["batch"].size(), 3u);
}

TEST_F(AnalyticsClientTest, FlushSendsBatchesOfTheConfiguredSizeInOrder) {
    auto settings = configuration();
    settings.batchSize = 2;
    AnalyticsClient client;
    client.setup(settings);
    // The first two events already fill a batch, so sending may begin before flush. The test
    // therefore fixes the order of the events and the greatest batch size, for example 2, 2 and 1,
    // but not the number of requests.
    for (int index = 0; index < 5; ++index) Analytics::tolmExport(index, "menu", client);
    ASSERT_TRUE(client.flush());
    std::vector<std::string> counts;
    std::vector<std::size_t> sizes;
    for (const json& batch : sentBatches()) {
        sizes.push_back(batch["batch"].size());
        for (const json& event : batch["batch"]) counts.push_back(event["properties"]["count"]);
    }
    EXPECT_EQ(counts, (std::vector<std::string>{"0", "1", "2", "3", "4"}));
    for (std::size_t size : sizes) EXPECT_LE(size, 2u);
}

// Events captured while the endpoint cannot take them wait on disk, also across a crash that cut
// the last line short, and leave with the same identity (uuid) once it can.
TEST_F(AnalyticsClientTest, TheQueueOutlivesTheProcessAndATornLine) {
    server.answer("POST", "/batch/", Answer::empty(503));
    {
        AnalyticsClient client;
        client.setup(configuration());
        Analytics::tolmExport(1, "menu", client);
        Analytics::snapshotLoadSuccess(1, 2, 3, client);
        EXPECT_FALSE(client.flush());
        EXPECT_EQ(client.queuedCount(), 2u);
    }
    // Read after the first client is gone, as the file is now the only thing that carries the
    // events over to the next one.
    const auto before = queueLines();
    ASSERT_EQ(before.size(), 2u);
    {
        std::ofstream torn(folder / "state" / "analytics-queue.jsonl", std::ios::app);
        // The text is incomplete JSON and has no line end, like a write that stopped midway.
        torn << R"({"event":"ruckStar)";
    }
    server.answer("POST", "/batch/", Answer::rawJson(200, "{}"));
    AnalyticsClient restarted;
    restarted.setup(configuration());
    // The torn third line is not counted, and it does not take the two whole lines before it
    // along.
    EXPECT_EQ(restarted.queuedCount(), 2u);
    ASSERT_TRUE(restarted.flush());
    const auto batches = sentBatches();
    // Batches refused with 503 may be recorded as well, so the one the restarted client sent is
    // the last.
    const json events = batches.back()["batch"];
    ASSERT_EQ(events.size(), 2u);
    // Equal values show that the uuid was stored with the event and not made anew at sending.
    EXPECT_EQ(events[0]["uuid"], json::parse(before[0])["uuid"]);
    EXPECT_EQ(events[1]["event"], "snapshotLoadSuccess");
    EXPECT_TRUE(queueLines().empty());
}

TEST_F(AnalyticsClientTest, TheQueueKeepsOnlyTheNewestEventsUpToItsLimit) {
    // While the endpoint refuses, no event can leave by being accepted, so only the limit shortens
    // the queue.
    server.answer("POST", "/batch/", Answer::empty(500));
    auto settings = configuration();
    settings.queueLimit = 4;
    {
        AnalyticsClient client;
        client.setup(settings);
        // Nine events with the counts 0 to 8 meet a limit of 4: the five oldest, 0 to 4, are
        // dropped and 5 to 8 remain.
        for (int index = 0; index < 9; ++index) Analytics::tolmExport(index, "menu", client);
        EXPECT_EQ(client.queuedCount(), 4u);
    }
    // The limit has to hold on disk too, with the oldest kept event on the first line.
    const auto lines = queueLines();
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(json::parse(lines.front())["properties"]["count"], "5");
    EXPECT_EQ(json::parse(lines.back())["properties"]["count"], "8");
}

TEST_F(AnalyticsClientTest, ABatchRefusedForGoodIsDroppedAndOneThatFailedForNowIsKept) {
    struct Case {
        int status;
        bool flushed;
        // Expected both in the client's count and as lines in the file.
        std::size_t left;
    };
    // A batch answered with 400 or 413 is given up, and flush counts that as done. After 408, 429
    // or 502 the event stays and flush answers false, so a caller can tell that something is still
    // waiting.
    for (const Case c :
         {Case{400, true, 0}, Case{413, true, 0}, Case{429, false, 1}, Case{408, false, 1}, Case{502, false, 1}}) {
        SCOPED_TRACE(c.status);
        // An event kept by one row would be loaded by the next row's client: after 429, the row
        // for 408 would find two events instead of one.
        std::filesystem::remove(folder / "state" / "analytics-queue.jsonl");
        server.answer("POST", "/batch/", Answer::empty(c.status));
        AnalyticsClient client;
        client.setup(configuration());
        client.capture("canvasSelected");
        EXPECT_EQ(client.flush(), c.flushed);
        EXPECT_EQ(client.queuedCount(), c.left);
        EXPECT_EQ(queueLines().size(), c.left);
    }
}

TEST(AnalyticsConfigurationTest, TheEnvironmentWinsOverTheUserDefaultsAndABlankKeyIsNone) {
    TempDir folder;
    struct Case {
        std::optional<std::string> storedKey;
        std::map<std::string, std::string> environment;
        std::optional<std::string> key;
        std::string endpoint;
    };
    // With a key in both places the environment's is taken, and three blanks in the settings give
    // no key. The endpoint is the default unless the environment names another.
    const std::vector<Case> cases{
        {std::nullopt, {}, std::nullopt, std::string(kDefaultAnalyticsEndpoint)},
        {"phc_stored", {}, "phc_stored", std::string(kDefaultAnalyticsEndpoint)},
        {"phc_stored", {{"TAMSEL_ANALYTICS_KEY", "phc_env"}}, "phc_env", std::string(kDefaultAnalyticsEndpoint)},
        {"   ", {}, std::nullopt, std::string(kDefaultAnalyticsEndpoint)},
        {std::nullopt,
         {{"TAMSEL_ANALYTICS_KEY", "k"}, {"TAMSEL_ANALYTICS_ENDPOINT", "http://127.0.0.1:9/b"}},
         "k",
         "http://127.0.0.1:9/b"},
    };
    for (const Case& c : cases) {
        // Each row has a settings file of its own, so a key stored for one row is not seen by the
        // next.
        platform::SettingsStore settings(folder / (platform::Uuid::random().text() + ".json"));
        if (c.storedKey) (void)settings.set(analytics_setting::projectKey, *c.storedKey);
        // The environment is passed in as a look-up function, so the rows leave the real
        // environment of the process alone.
        const auto configuration =
            analyticsConfiguration(settings, [&](std::string_view name) -> std::optional<std::string> {
                const auto found = c.environment.find(std::string(name));
                if (found == c.environment.end()) return std::nullopt;
                return found->second;
            });
        EXPECT_EQ(configuration.projectKey, c.key);
        EXPECT_EQ(configuration.endpoint, c.endpoint);
    }
}

TEST(AnalyticsKeyTypeTest, OnlyTheFiveRawValuesNameAKeyType) {
    for (auto type : {Analytics::KeyType::coupon, Analytics::KeyType::google, Analytics::KeyType::openai,
                      Analytics::KeyType::runway, Analytics::KeyType::wavespeed}) {
        EXPECT_EQ(Analytics::keyType(Analytics::rawValue(type)), type);
    }
    // Matching is exact: another case, a trailing blank, an empty text and an unlisted name all
    // give no type.
    for (std::string_view text : {"Google", "openAI", "", "coupon ", "gemini"}) {
        EXPECT_EQ(Analytics::keyType(text), std::nullopt) << text;
    }
}

}  // namespace
}  // namespace tamsel::accounts
