#include "records/ruck.hpp"

#include <gtest/gtest.h>

#include <string>

#include "platform/dates.hpp"
#include "records/record_test_support.hpp"

namespace tamsel::records {
namespace {

using platform::JsonError;
using testing::decodeError;
using testing::expectGoldenRoundTrip;

TEST(RuckJsonTest, FullRecordRoundTripsByteForByte) {
    const Ruck ruck = expectGoldenRoundTrip<Ruck>("ruck.json");
    EXPECT_EQ(ruck.interactionId, Uuid::parse("6FA459EA-EE8A-3CA4-894E-DB77E160355E"));
    EXPECT_EQ(ruck.mode, Ruck::Mode::api);
    EXPECT_EQ(ruck.provider, Ruck::Provider::runway);
    EXPECT_EQ(ruck.outputKind, Ruck::OutputKind::video);
    ASSERT_EQ(ruck.inputTolmIDs.size(), 2u);
    EXPECT_EQ(ruck.inputTolmIDs[1], Uuid::parse("0F8FAD5B-D9CB-469F-A165-70867728950E"));
    EXPECT_EQ(ruck.parametersJSON, R"({"forceDualImage":true,"forceTripleImage":false})");
    EXPECT_EQ(ruck.finishedAt, Timestamp(*platform::parseIso8601("2025-03-01T09:31:15Z")));
    ASSERT_TRUE(ruck.selectionGeometry);
    EXPECT_EQ(ruck.selectionGeometry->shapeIDs, (std::vector<std::string>{"shape:a1", "shape:b2"}));
}

TEST(RuckJsonTest, OnlyTheEightRequiredMembers) {
    const Ruck ruck = expectGoldenRoundTrip<Ruck>("ruck_minimal.json");
    EXPECT_FALSE(ruck.interactionId);
    EXPECT_FALSE(ruck.startedAt);
    EXPECT_FALSE(ruck.finishedAt);
    EXPECT_FALSE(ruck.selectionGeometry);
    EXPECT_EQ(ruck.provider, Ruck::Provider::screenshot);
}

TEST(RuckJsonTest, NullOptionalsReadAsAbsent) {
    auto ruck = decodeJsonText<Ruck>(
        R"({"id":"1b4e28ba-2fa1-4d3b-a3f5-ef19b5a7633b","interactionId":null,"mode":"local","provider":"compose",
            "outputKind":"composite","inputTolmIDs":[],"outputTolmIDs":[],"parametersJSON":"{}","state":"failed",
            "startedAt":null,"finishedAt":null,"selectionGeometry":null,"unknown":1})");
    ASSERT_TRUE(ruck) << ruck.error().message();
    EXPECT_FALSE(ruck->interactionId);
    EXPECT_FALSE(ruck->selectionGeometry);
    EXPECT_EQ(ruck->state, Ruck::State::failed);
    EXPECT_EQ(
        testing::encodeText(*ruck, {}),
        R"({"id":"1B4E28BA-2FA1-4D3B-A3F5-EF19B5A7633B","mode":"local","provider":"compose",)"
        R"("outputKind":"composite","inputTolmIDs":[],"outputTolmIDs":[],"parametersJSON":"{}","state":"failed"})");
}

TEST(RuckJsonTest, EveryRequiredMemberIsRequired) {
    const nlohmann::json minimal = nlohmann::json::parse(testing::readFixture("ruck_minimal.json"));
    for (const char* key :
         {"id", "mode", "provider", "outputKind", "inputTolmIDs", "outputTolmIDs", "parametersJSON", "state"}) {
        SCOPED_TRACE(key);
        nlohmann::json without = minimal;
        without.erase(key);
        const auto error = decodeError<Ruck>(without.dump());
        ASSERT_TRUE(error);
        EXPECT_EQ(error->kind, JsonError::Kind::missing);
        EXPECT_EQ(error->path, key);
    }
}

TEST(RuckJsonTest, BadValuesFailTheWholeRecord) {
    struct Case {
        const char* key;
        nlohmann::json value;
        JsonError::Kind kind;
        const char* path;
    };
    const Case cases[] = {
        {"outputKind", "shape", JsonError::Kind::invalidValue, "outputKind"},
        {"provider", "Screenshot", JsonError::Kind::invalidValue, "provider"},
        {"mode", "API", JsonError::Kind::invalidValue, "mode"},
        {"state", "done", JsonError::Kind::invalidValue, "state"},
        {"state", 0, JsonError::Kind::wrongType, "state"},
        {"inputTolmIDs", nlohmann::json::array({"E621E1F8-C36C-495A-93FC-0C247A3E6E5F", "nope"}),
         JsonError::Kind::invalidValue, "inputTolmIDs[1]"},
        {"outputTolmIDs", "E621E1F8-C36C-495A-93FC-0C247A3E6E5F", JsonError::Kind::wrongType, "outputTolmIDs"},
        {"parametersJSON", nlohmann::json::object(), JsonError::Kind::wrongType, "parametersJSON"},
        {"startedAt", "2025-03-01 09:30:00", JsonError::Kind::invalidValue, "startedAt"},
        {"selectionGeometry", nlohmann::json::object({{"centroid", {0, 0}}, {"shapeIDs", nlohmann::json::array()}}),
         JsonError::Kind::missing, "selectionGeometry.bounds"},
    };
    const nlohmann::json minimal = nlohmann::json::parse(testing::readFixture("ruck_minimal.json"));
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.key) + " = " + c.value.dump());
        nlohmann::json record = minimal;
        record[c.key] = c.value;
        const auto error = decodeError<Ruck>(record.dump());
        ASSERT_TRUE(error);
        EXPECT_EQ(error->kind, c.kind) << error->message();
        EXPECT_EQ(error->path, c.path) << error->message();
    }
}

TEST(RuckTest, EnumsCarryTheirCaseNames) {
    const std::array providers{Ruck::Provider::openAI,    Ruck::Provider::runway,  Ruck::Provider::gemini,
                               Ruck::Provider::waveSpeed, Ruck::Provider::compose, Ruck::Provider::screenshot};
    EXPECT_EQ(allCases<Ruck::Provider>(), providers);
    EXPECT_EQ(rawValue(Ruck::Provider::waveSpeed), "waveSpeed");
    EXPECT_EQ(fromRawValue<Ruck::Provider>("wavespeed"), std::nullopt);
    EXPECT_EQ(allCases<Ruck::OutputKind>().size(), 5u);
    EXPECT_EQ(fromRawValue<Ruck::OutputKind>("shape"), std::nullopt);
    EXPECT_EQ(fromRawValue<Ruck::OutputKind>("composite"), Ruck::OutputKind::composite);
    EXPECT_EQ(fromRawValue<Ruck::Mode>("local"), Ruck::Mode::local);
    EXPECT_EQ(fromRawValue<Ruck::State>("running"), Ruck::State::running);
}

TEST(RuckJsonTest, WritesDatesWithWholeSeconds) {
    Ruck ruck;
    ruck.id = *Uuid::parse("1B4E28BA-2FA1-4D3B-A3F5-EF19B5A7633B");
    ruck.startedAt = Timestamp(*platform::parseIso8601("2025-03-01T09:30:00Z")) + std::chrono::milliseconds(999);
    const auto json = jsonOf(ruck);
    EXPECT_EQ(json["startedAt"], "2025-03-01T09:30:00Z");
}

}  // namespace
}  // namespace tamsel::records
