#include "platform/uuid.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <unordered_set>

namespace tamsel::platform {
namespace {

constexpr const char* kCanonical = "E621E1F8-C36C-495A-93FC-0C247A3E6E5F";

TEST(UuidTest, ParsesEitherCaseAndWritesUpperCase) {
    const auto upper = Uuid::parse(kCanonical);
    const auto lower = Uuid::parse("e621e1f8-c36c-495a-93fc-0c247a3e6e5f");
    const auto mixed = Uuid::parse("e621E1F8-c36C-495a-93Fc-0c247A3E6e5F");
    ASSERT_TRUE(upper && lower && mixed);
    EXPECT_EQ(upper, lower);
    EXPECT_EQ(upper, mixed);
    EXPECT_EQ(lower->text(), kCanonical);
    EXPECT_EQ(upper->bytes()[0], 0xE6);
    EXPECT_EQ(upper->bytes()[15], 0x5F);
    EXPECT_EQ(Uuid().text(), "00000000-0000-0000-0000-000000000000");
}

TEST(UuidTest, RefusesAnythingButThe36CharacterForm) {
    const std::string texts[] = {
        "",
        "E621E1F8-C36C-495A-93FC-0C247A3E6E5",    // 35 characters
        "E621E1F8-C36C-495A-93FC-0C247A3E6E5F0",  // 37 characters
        "E621E1F8C36C495A93FC0C247A3E6E5F",       // no hyphens
        "E621E1F-8C36C-495A-93FC-0C247A3E6E5F",   // hyphen moved
        "E621E1F8-C36C-495A-93FC_0C247A3E6E5F",
        "G621E1F8-C36C-495A-93FC-0C247A3E6E5F",  // not hexadecimal
        "{E621E1F8-C36C-495A-93FC-0C247A3E6E5F}",
        "urn:uuid:E621E1F8-C36C-495A-93FC-0C247A3E6E5F",
        " E621E1F8-C36C-495A-93FC-0C247A3E6E5",
        std::string("E621E1F8-C36C-495A-93FC-0C247A3E6E\0F", 36),
        "E621E1F8-C36C-495A-93FC-0C247A3E6E\xc3\xa9",  // 36 bytes ending in "é"
    };
    for (const std::string& text : texts) {
        EXPECT_EQ(Uuid::parse(text), std::nullopt) << text;
    }
}

TEST(UuidTest, RandomUuidsAreVersion4AndDistinct) {
    std::unordered_set<Uuid> seen;
    for (int i = 0; i < 1000; ++i) {
        const Uuid uuid = Uuid::random();
        const std::string text = uuid.text();
        EXPECT_EQ(text[14], '4') << text;
        EXPECT_NE(std::string("89AB").find(text[19]), std::string::npos) << text;
        EXPECT_EQ(text.find_first_not_of("0123456789ABCDEF-"), std::string::npos) << text;
        EXPECT_EQ(Uuid::parse(text), uuid);
        EXPECT_TRUE(seen.insert(uuid).second) << "repeated " << text;
    }
}

TEST(UuidTest, OrderFollowsTheTextForm) {
    std::set<Uuid> sorted;
    std::set<std::string> texts;
    for (int i = 0; i < 200; ++i) {
        const Uuid uuid = Uuid::random();
        sorted.insert(uuid);
        texts.insert(uuid.text());
    }
    auto text = texts.begin();
    for (const Uuid& uuid : sorted) {
        EXPECT_EQ(uuid.text(), *text++);
    }
    EXPECT_EQ(std::hash<Uuid>{}(*Uuid::parse(kCanonical)),
              std::hash<Uuid>{}(*Uuid::parse("e621e1f8-c36c-495a-93fc-0c247a3e6e5f")));
}

}  // namespace
}  // namespace tamsel::platform
