#include "platform/decode_failure_dump.hpp"

#include <algorithm>
#include <system_error>

#include <fmt/format.h>
#include <glib.h>

#include "platform/atomic_file.hpp"
#include "platform/dates.hpp"

namespace tamsel::platform {

namespace fs = std::filesystem;

SafeDecoderError::SafeDecoderError(std::string rawData, std::string underlying)
    : logger_(Logger::defaultSubsystem(), "SafeDecoderError"),
      rawData_(std::move(rawData)),
      underlying_(std::move(underlying)) {}

std::optional<fs::path> SafeDecoderError::applicationSupportFolder() {
    const char* folder = g_get_user_data_dir();
    if (folder == nullptr || *folder == '\0') {
        return std::nullopt;
    }
    return fs::path(folder);
}

std::string SafeDecoderError::fileNameTimestamp(std::chrono::system_clock::time_point now) {
    std::string stamp = formatIso8601(now);
    std::ranges::replace(stamp, ':', '-');
    return stamp;
}

void SafeDecoderError::writeDebugFiles(std::string_view typeName) const {
    const auto support = applicationSupportFolder();
    if (!support) {
        return;
    }
    writeDebugFiles(typeName, *support, std::chrono::system_clock::now());
}

void SafeDecoderError::writeDebugFiles(std::string_view typeName, const fs::path& supportFolder,
                                       std::chrono::system_clock::time_point now) const {
    const fs::path folder = supportFolder / "Kivoden" / "DecoderDebug";
    std::error_code ignored;
    // A failure here shows up as failed writes below, which are logged.
    fs::create_directories(folder, ignored);

    const std::string stamp = fileNameTimestamp(now);
    const std::string base = fmt::format("{}_{}", typeName, stamp);

    const fs::path rawFile = folder / (base + ".json");
    if (auto written = writeFileAtomically(rawFile, rawData_); !written) {
        logger_.error(fmt::format("❌ Failed to write raw JSON: {}", written.error().message()));
    } else {
        logger_.error(fmt::format("💾 Saved failed decode payload to {}", rawFile.filename().string()));
    }

    const fs::path logFile = folder / (base + ".log.txt");
    const std::string logText =
        fmt::format("Decoding failed for type.\n\nError: {}\nTimestamp: {}", underlying_, stamp);
    if (auto written = writeFileAtomically(logFile, logText); !written) {
        logger_.error(fmt::format("❌ Failed to write decode error log: {}", written.error().message()));
    } else {
        logger_.error(fmt::format("📝 Wrote decode error log to {}", logFile.filename().string()));
    }
}

}  // namespace tamsel::platform
