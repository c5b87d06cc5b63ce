#include "records/tolm.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "platform/dates.hpp"
#include "records/record_test_support.hpp"

namespace tamsel::records {
namespace {

using platform::JsonError;
using testing::decodeError;
using testing::encodeText;
using testing::expectGoldenRoundTrip;

Uuid uuid(std::string_view text) {
    return *Uuid::parse(text);
}

Timestamp at(std::string_view iso) {
    return Timestamp(*platform::parseIso8601(iso));
}

TEST(TolmJsonTest, GoldenFileRoundTripsByteForByte) {
    const Tolm tolm = expectGoldenRoundTrip<Tolm>("tolm.json");
    EXPECT_EQ(tolm.id, uuid("E621E1F8-C36C-495A-93FC-0C247A3E6E5F"));
    EXPECT_EQ(tolm.kind, Tolm::Kind::image);
    EXPECT_EQ(tolm.dataRef, "data:image/png;base64,iVBORw0KGgo=");
    EXPECT_EQ(tolm.createdBy, uuid("1B4E28BA-2FA1-4D3B-A3F5-EF19B5A7633B"));
    EXPECT_EQ(tolm.createdAt, at("2025-03-01T09:30:00Z"));
    EXPECT_EQ(tolm.meta,
              (StringMap{{"filename", "out_01.png"}, {"height", "512"}, {"model", "gpt-image-1"}, {"width", "768"}}));
}

TEST(TolmJsonTest, OptionalAndLenientMembers) {
    struct Case {
        const char* name;
        const char* json;
        const char* reencoded;  // compact, field order
    };
    const Case cases[] = {
        {"createdBy missing is absent and stays out",
         R"({"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","kind":"text","dataRef":"hi","createdAt":"2025-03-01T09:30:00Z","meta":{}})",
         R"({"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","kind":"text","dataRef":"hi","createdAt":"2025-03-01T09:30:00Z","meta":{}})"},
        {"createdBy null is absent and stays out",
         R"({"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","kind":"shape","dataRef":"shape:x","createdBy":null,"createdAt":"2025-03-01T09:30:00Z","meta":{}})",
         R"({"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","kind":"shape","dataRef":"shape:x","createdAt":"2025-03-01T09:30:00Z","meta":{}})"},
        {"lower-case UUIDs are read and written upper-case",
         R"({"id":"e621e1f8-c36c-495a-93fc-0c247a3e6e5f","kind":"composite","dataRef":"","createdBy":"1b4e28ba-2fa1-4d3b-a3f5-ef19b5a7633b","createdAt":"2025-03-01T09:30:00Z","meta":{"a":"1"}})",
         R"({"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","kind":"composite","dataRef":"","createdBy":"1B4E28BA-2FA1-4D3B-A3F5-EF19B5A7633B","createdAt":"2025-03-01T09:30:00Z","meta":{"a":"1"}})"},
        {"unknown members and key order do not matter",
         R"({"meta":{},"extra":[1,{"x":null}],"createdAt":"2025-03-01T10:30:00+01:00","dataRef":"d","kind":"audio","id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F"})",
         R"({"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","kind":"audio","dataRef":"d","createdAt":"2025-03-01T09:30:00Z","meta":{}})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto tolm = decodeJsonText<Tolm>(c.json);
        ASSERT_TRUE(tolm) << tolm.error().message();
        EXPECT_EQ(encodeText(*tolm, {}), c.reencoded);
    }
}

TEST(TolmJsonTest, BadInputFailsTheWholeRecord) {
    struct Case {
        const char* name;
        const char* json;
        JsonError::Kind kind;
        const char* path;
    };
    const Case cases[] = {
        {"meta missing",
         R"({"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","kind":"text","dataRef":"","createdAt":"2025-03-01T09:30:00Z"})",
         JsonError::Kind::missing, "meta"},
        {"kind with a capital letter",
         R"({"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","kind":"Image","dataRef":"","createdAt":"2025-03-01T09:30:00Z","meta":{}})",
         JsonError::Kind::invalidValue, "kind"},
        {"meta value not a string",
         R"({"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","kind":"video","dataRef":"","createdAt":"2025-03-01T09:30:00Z","meta":{"width":512}})",
         JsonError::Kind::wrongType, "meta.width"},
        {"id not a UUID",
         R"({"id":"E621E1F8C36C495A93FC0C247A3E6E5F","kind":"text","dataRef":"","createdAt":"2025-03-01T09:30:00Z","meta":{}})",
         JsonError::Kind::invalidValue, "id"},
        {"createdBy not a UUID",
         R"({"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","kind":"text","dataRef":"","createdBy":"x","createdAt":"2025-03-01T09:30:00Z","meta":{}})",
         JsonError::Kind::invalidValue, "createdBy"},
        {"fractional seconds",
         R"({"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","kind":"text","dataRef":"","createdAt":"2025-03-01T09:30:00.250Z","meta":{}})",
         JsonError::Kind::invalidValue, "createdAt"},
        {"date as a number",
         R"({"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","kind":"text","dataRef":"","createdAt":762514200,"meta":{}})",
         JsonError::Kind::wrongType, "createdAt"},
        {"dataRef null",
         R"({"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","kind":"text","dataRef":null,"createdAt":"2025-03-01T09:30:00Z","meta":{}})",
         JsonError::Kind::missing, "dataRef"},
        {"not an object", R"(["E621E1F8-C36C-495A-93FC-0C247A3E6E5F"])", JsonError::Kind::wrongType, ""},
        {"truncated", R"({"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","kind":"te)", JsonError::Kind::syntax, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto error = decodeError<Tolm>(c.json);
        ASSERT_TRUE(error);
        EXPECT_EQ(error->kind, c.kind) << error->message();
        EXPECT_EQ(error->path, c.path) << error->message();
    }
}

TEST(TolmTest, DescriptionNamesKindAndId) {
    const Tolm image{uuid("e621e1f8-c36c-495a-93fc-0c247a3e6e5f"), Tolm::Kind::image, "", std::nullopt, {}, {}};
    EXPECT_EQ(image.description(), "Tolm (image E621E1F8-C36C-495A-93FC-0C247A3E6E5F)");
}

TEST(TolmTest, KindRawValuesBothWays) {
    const std::array expected{Tolm::Kind::text,  Tolm::Kind::image, Tolm::Kind::video,
                              Tolm::Kind::audio, Tolm::Kind::shape, Tolm::Kind::composite};
    EXPECT_EQ(allCases<Tolm::Kind>(), expected);
    for (const Tolm::Kind kind : allCases<Tolm::Kind>()) {
        EXPECT_EQ(fromRawValue<Tolm::Kind>(rawValue(kind)), kind);
    }
    EXPECT_EQ(rawValue(Tolm::Kind::composite), "composite");
    EXPECT_EQ(fromRawValue<Tolm::Kind>("Image"), std::nullopt);
    EXPECT_EQ(fromRawValue<Tolm::Kind>(""), std::nullopt);
}

TEST(TolmTest, SourceTolmsFollowTheProducingRucksInputOrder) {
    const Timestamp now = at("2025-03-01T09:30:00Z");
    const Tolm a{Uuid::random(), Tolm::Kind::text, "a", std::nullopt, now, {}};
    const Tolm b{Uuid::random(), Tolm::Kind::image, "b", std::nullopt, now, {}};
    const Uuid unknown = Uuid::random();
    Ruck ruck;
    ruck.id = Uuid::random();
    ruck.inputTolmIDs = {b.id, unknown, a.id};
    Ruck empty;
    empty.id = Uuid::random();

    const std::unordered_map<Uuid, Tolm> tolms{{a.id, a}, {b.id, b}};
    const std::unordered_map<Uuid, Ruck> rucks{{ruck.id, ruck}, {empty.id, empty}};

    const auto producedBy = [&](std::optional<Uuid> creator) {
        return Tolm{Uuid::random(), Tolm::Kind::video, "out", creator, now, {}};
    };
    EXPECT_EQ(producedBy(ruck.id).sourceTolms(tolms, rucks), (std::vector<Tolm>{b, a}));
    EXPECT_TRUE(producedBy(std::nullopt).sourceTolms(tolms, rucks).empty());
    EXPECT_TRUE(producedBy(Uuid::random()).sourceTolms(tolms, rucks).empty());
    EXPECT_TRUE(producedBy(empty.id).sourceTolms(tolms, rucks).empty());
}

}  // namespace
}  // namespace tamsel::records
