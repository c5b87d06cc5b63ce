#include "jobs/video_ruck_parameters.hpp"

#include <gtest/gtest.h>

namespace tamsel::jobs {
namespace {

TEST(VideoRuckParametersTest, ReadsBothFlagsOrNeither) {
    using namespace std::string_literals;
    const std::pair<std::string, VideoRuckParameters> cases[] = {
        {R"({"forceDualImage":true,"forceTripleImage":false,"modelId":"gen4_turbo"})", {true, false}},
        {R"({"forceTripleImage":true,"forceDualImage":false})", {false, true}},
        {"{}", {}},
        {R"({"forceDualImage":true})", {}},
        {R"({"forceDualImage":"yes","forceTripleImage":true})", {}},
        {"", {}},
        {"[true,true]", {}},
        {"{\"forceDualImage\":true,\"forceTripleImage\":true}\x00"s, {}},
    };
    for (const auto& [text, expected] : cases) {
        SCOPED_TRACE(::testing::PrintToString(text));
        records::Ruck ruck;
        ruck.parametersJSON = text;
        EXPECT_EQ(videoParameters(ruck), expected);
    }
}

TEST(VideoRuckParametersTest, WritesBothFlags) {
    EXPECT_EQ(platform::jsonOf(VideoRuckParameters{true, false}).dump(),
              R"({"forceDualImage":true,"forceTripleImage":false})");
}

}  // namespace
}  // namespace tamsel::jobs
