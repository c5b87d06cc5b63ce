#pragma once

// What the adapter tests share: real images the input validation can measure, a whole run's events
// as lines to compare, and the files a run left in its output folder.

#include <gtest/gtest.h>
#include <vips/vips8>

#include <filesystem>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

#include "../pipeline/pipeline_fixtures.hpp"
#include "tolms/core/url_request.hpp"

namespace tolms::testing {

// A real PNG of the size.
inline Bytes pngImage(int width, int height) {
    static const bool started = VIPS_INIT("tolms_tests") == 0;
    EXPECT_TRUE(started);
    const vips::VImage image = (vips::VImage::black(width, height, vips::VImage::option()->set("bands", 3)) + 90)
                                   .cast(VIPS_FORMAT_UCHAR)
                                   .copy(vips::VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
    void* buffer = nullptr;
    std::size_t length = 0;
    image.write_to_buffer(".png", &buffer, &length);
    Bytes bytes(static_cast<const char*>(buffer), length);
    g_free(buffer);
    return bytes;
}

// One line per event, in order, for comparing a whole run.
inline std::vector<std::string> eventLines(const RunRecord& run) {
    std::vector<std::string> lines;
    for (const PipelineEvent& event : run.events) {
        std::visit(
            [&](const auto& value) {
                using Event = std::decay_t<decltype(value)>;
                if constexpr (std::is_same_v<Event, PipelineEvent::StepStarted>) {
                    lines.push_back("start " + value.step);
                } else if constexpr (std::is_same_v<Event, PipelineEvent::TaskCreated>) {
                    lines.push_back("task " + value.taskId);
                } else if constexpr (std::is_same_v<Event, PipelineEvent::TaskPolling>) {
                    lines.push_back("polling " + std::to_string(value.attempt));
                } else if constexpr (std::is_same_v<Event, PipelineEvent::TaskProgress>) {
                    lines.push_back("progress " + std::to_string(static_cast<int>(value.fraction * 100)));
                } else if constexpr (std::is_same_v<Event, PipelineEvent::PriceEstimated>) {
                    lines.push_back("estimate");
                } else if constexpr (std::is_same_v<Event, PipelineEvent::PriceActual>) {
                    lines.push_back("actual");
                } else if constexpr (std::is_same_v<Event, PipelineEvent::Completed>) {
                    lines.push_back("completed");
                }
            },
            event.value());
    }
    return lines;
}

inline std::vector<std::filesystem::path> filesIn(const std::filesystem::path& folder) {
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        files.push_back(entry.path());
    }
    return files;
}

}  // namespace tolms::testing
