#include "platform/decode_failure_dump.hpp"

#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

#include "platform/dates.hpp"
#include "platform/logger.hpp"
#include "support/temp_dir.hpp"

using tamsel::platform::LogCapture;
using tamsel::platform::LogLevel;
using tamsel::platform::parseIso8601;
using tamsel::platform::SafeDecoderError;
using tamsel::testing::TempDir;
namespace fs = std::filesystem;

namespace {

std::chrono::system_clock::time_point at(const char* iso) {
    return std::chrono::system_clock::time_point(*parseIso8601(iso));
}

}  // namespace

TEST(DecodeFailureDump, WritesThePayloadAndALog) {
    TempDir support;
    LogCapture logs;
    const std::string payload("{\"status\": \x01\xFF broken", 20);
    SafeDecoderError(payload, "keyNotFound(\"id\")\nsecond line")
        .writeDebugFiles("runway_poll", support.path(), at("2025-03-04T05:06:07Z"));

    EXPECT_EQ(support.readFile("Kivoden/DecoderDebug/runway_poll_2025-03-04T05-06-07Z.json"), payload);
    EXPECT_EQ(support.readFile("Kivoden/DecoderDebug/runway_poll_2025-03-04T05-06-07Z.log.txt"),
              "Decoding failed for type.\n\nError: keyNotFound(\"id\")\nsecond line\nTimestamp: 2025-03-04T05-06-07Z");
    const auto records = logs.records("SafeDecoderError");
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].level, LogLevel::error);
    EXPECT_EQ(records[0].message, "💾 Saved failed decode payload to runway_poll_2025-03-04T05-06-07Z.json");
    EXPECT_EQ(records[1].message, "📝 Wrote decode error log to runway_poll_2025-03-04T05-06-07Z.log.txt");
}

TEST(DecodeFailureDump, ASecondDumpInTheSameSecondReplacesTheFirst) {
    TempDir support;
    LogCapture logs;
    const auto now = at("2025-03-04T05:06:07Z") + std::chrono::milliseconds(400);
    SafeDecoderError("first", "e1").writeDebugFiles("poll", support.path(), now);
    SafeDecoderError("second", "e2").writeDebugFiles("poll", support.path(), now + std::chrono::milliseconds(500));
    EXPECT_EQ(support.readFile("Kivoden/DecoderDebug/poll_2025-03-04T05-06-07Z.json"), "second");
    EXPECT_EQ(std::distance(fs::directory_iterator(support / "Kivoden/DecoderDebug"), fs::directory_iterator{}), 2);
}

TEST(DecodeFailureDump, FailuresAreLoggedNotThrown) {
    TempDir support;
    support.writeFile("Kivoden", "a file where the folder belongs");
    LogCapture logs;
    SafeDecoderError("payload", "e").writeDebugFiles("poll", support.path(), at("2025-03-04T05:06:07Z"));
    EXPECT_TRUE(logs.contains(LogLevel::error, "❌ Failed to write raw JSON: "));
    EXPECT_TRUE(logs.contains(LogLevel::error, "❌ Failed to write decode error log: "));
}
