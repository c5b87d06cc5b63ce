/*
 * Writes the canvas's analytics events as debug lines to the log, through one instance that the
 * whole process shares.
 */
#include "canvas/bridge/canvas_analytics.hpp"

#include <fmt/format.h>

#include "platform/logger.hpp"

namespace tamsel::canvas {
namespace {

class LoggingAnalytics final : public CanvasAnalytics {
public:
    void snapshotLoadSuccess(std::int64_t pages, std::int64_t shapes, std::int64_t assets) override {
        logger_.debug(fmt::format("snapshotLoadSuccess pages: {}, shapes: {}, assets: {}", pages, shapes, assets));
    }
    void capture(const std::string& event, const std::map<std::string, std::string>& properties) override {
        std::string text = event;
        // The map is walked in key order: event "x" with b=2 and a=1 gives "x a: 1 b: 2".
        for (const auto& [name, value] : properties) text += fmt::format(" {}: {}", name, value);
        logger_.debug(text);
    }

private:
    platform::Logger logger_{platform::Logger::defaultSubsystem(), "Analytics"};
};

}  // namespace

CanvasAnalytics& CanvasAnalytics::logging() {
    static LoggingAnalytics instance;
    return instance;
}

}  // namespace tamsel::canvas
