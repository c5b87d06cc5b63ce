/*
 * Checks how readPlatformUUID turns a machine-id file into an upper-case UUID and when it gives
 * nothing. Two tests feed it files from a temporary directory; the last reads the machine's own id
 * and compares the result with libsystemd's.
 */
#include "records/machine_identifier.hpp"

#include <gtest/gtest.h>
#include <systemd/sd-id128.h>

#include <algorithm>
#include <cctype>

#include "platform/uuid.hpp"
#include "support/temp_dir.hpp"

namespace tamsel::records {
namespace {

std::string lowercase(std::string text) {
    // The lambda takes unsigned char because std::tolower is undefined for negative values other
    // than EOF.
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

TEST(MachineIdentifierTest, DerivedIdIsAStableUpperCaseUuidThatHidesTheMachineId) {
    tamsel::testing::TempDir dir;
    const auto file = dir.writeFile("machine-id", "3d1219c7c4c5404aaa1f6d2a48adfda4\n");
    const auto first = readPlatformUUID(file);
    ASSERT_TRUE(first);
    EXPECT_EQ(readPlatformUUID(file), first);
    const auto parsed = platform::Uuid::parse(*first);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->text(), *first) << "canonical upper-case text";
    // Case and dashes are removed first; otherwise the result would differ from the raw id by its
    // format alone.
    std::string hex = lowercase(*first);
    std::erase(hex, '-');
    EXPECT_NE(hex, "3d1219c7c4c5404aaa1f6d2a48adfda4");

    // Differs in the last digit only, and has no line feed at the end, which must be accepted too.
    const auto other = dir.writeFile("other-id", "3d1219c7c4c5404aaa1f6d2a48adfda5");
    ASSERT_TRUE(readPlatformUUID(other));
    EXPECT_NE(readPlatformUUID(other), first);
}

TEST(MachineIdentifierTest, UnreadableOrInvalidMachineIdGivesNothing) {
    tamsel::testing::TempDir dir;
    // Among these are ids of 31 and 33 digits, the dashed form, and one with a letter that is not
    // hexadecimal.
    const char* contents[] = {
        "",
        "\n",
        "00000000000000000000000000000000\n",
        "3d1219c7c4c5404aaa1f6d2a48adfda\n",
        "3d1219c7c4c5404aaa1f6d2a48adfda4a\n",
        "3d1219c7-c4c5-404a-aa1f-6d2a48adfda4\n",
        "uninitialized\n",
        "3d1219c7c4c5404aaa1f6d2a48adfdz4\n",
    };
    for (const char* content : contents) {
        EXPECT_FALSE(readPlatformUUID(dir.writeFile("machine-id", content))) << content;
    }
    EXPECT_FALSE(readPlatformUUID(dir / "missing"));
    EXPECT_FALSE(readPlatformUUID(dir.path())) << "a folder";
}

// The derivation is systemd's, so the machine's own answer must agree with it.
TEST(MachineIdentifierTest, MatchesSystemdsApplicationSpecificId) {
    const auto ours = readPlatformUUID();
    // Has to equal the application id behind readPlatformUUID, or the two results differ.
    sd_id128_t app = SD_ID128_MAKE(5b, 1e, 3a, 7c, 94, d2, 4f, 61, a8, 0d, 26, e9, 3f, 47, b1, 58);
    sd_id128_t theirs{};
    // Where systemd finds no usable id, ours must be empty as well.
    if (sd_id128_get_machine_app_specific(app, &theirs) < 0) {
        EXPECT_FALSE(ours);
        GTEST_SKIP() << "this machine has no usable machine id";
    }
    char text[SD_ID128_UUID_STRING_MAX];
    ASSERT_TRUE(ours);
    EXPECT_EQ(lowercase(*ours), sd_id128_to_uuid_string(theirs, text));
}

}  // namespace
}  // namespace tamsel::records
