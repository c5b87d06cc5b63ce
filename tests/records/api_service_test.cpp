#include "records/api_service.hpp"

#include <gtest/gtest.h>

namespace tamsel::records {
namespace {

TEST(APIServiceTest, CasesNamesAndRuckMapping) {
    struct Row {
        APIService service;
        std::string_view raw;
        std::string_view display;
        bool provider;
        Ruck::Provider ruckProvider;
        Ruck::Mode mode;
    };
    const Row rows[] = {
        {APIService::openAI, "openAI", "OpenAI", true, Ruck::Provider::openAI, Ruck::Mode::api},
        {APIService::runway, "runway", "Runway", true, Ruck::Provider::runway, Ruck::Mode::api},
        {APIService::gemini, "gemini", "Gemini", true, Ruck::Provider::gemini, Ruck::Mode::api},
        {APIService::waveSpeed, "waveSpeed", "WaveSpeed", true, Ruck::Provider::waveSpeed, Ruck::Mode::api},
        {APIService::screenshot, "screenshot", "Screenshot", false, Ruck::Provider::screenshot, Ruck::Mode::local},
        {APIService::compose, "compose", "Compose", false, Ruck::Provider::compose, Ruck::Mode::local},
    };
    const auto all = allCases<APIService>();
    ASSERT_EQ(all.size(), std::size(rows));
    for (std::size_t i = 0; i < all.size(); ++i) {
        const Row& row = rows[i];
        SCOPED_TRACE(row.raw);
        EXPECT_EQ(all[i], row.service);
        EXPECT_EQ(rawValue(row.service), row.raw);
        EXPECT_EQ(fromRawValue<APIService>(row.raw), row.service);
        EXPECT_EQ(displayName(row.service), row.display);
        EXPECT_EQ(isProviderService(row.service), row.provider);
        EXPECT_EQ(ruckProvider(row.service), row.ruckProvider);
        EXPECT_EQ(rawValue(ruckProvider(row.service)), row.raw);
        EXPECT_EQ(displayName(ruckProvider(row.service)), row.display);
        EXPECT_EQ(ruckMode(row.service), row.mode);
    }
}

TEST(APIServiceTest, UnknownRawValuesGiveNoService) {
    for (const char* text : {"wavespeed", "OpenAI", "Screenshot", "", "openai "}) {
        EXPECT_EQ(fromRawValue<APIService>(text), std::nullopt) << text;
    }
}

}  // namespace
}  // namespace tamsel::records
