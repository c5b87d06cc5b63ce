#pragma once
// A response that failed to decode, kept so that a developer can inspect it later: the payload
// byte for byte and a short log, in "Kivoden/DecoderDebug" under the user's data folder.
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/logger.hpp"

namespace tamsel::platform {

class SafeDecoderError {
public:
    SafeDecoderError(std::string rawData, std::string underlying);

    const std::string& rawData() const { return rawData_; }
    // The decoder's description of what went wrong.
    const std::string& underlying() const { return underlying_; }

    // Writes label_<stamp>.json (the payload) and label_<stamp>.log.txt. Never fails to the
    // caller: every failure is logged. Two dumps of one label within a second share their names.
    void writeDebugFiles(std::string_view typeName) const;
    // The same under an explicit data folder and time (the folder "Kivoden/DecoderDebug" is
    // created inside `supportFolder`).
    void writeDebugFiles(std::string_view typeName, const std::filesystem::path& supportFolder,
                         std::chrono::system_clock::time_point now) const;

    // The user's application-support folder (XDG data home); nothing when the system reports none.
    static std::optional<std::filesystem::path> applicationSupportFolder();
    // The ISO 8601 stamp with every ":" replaced by "-", usable in file names.
    static std::string fileNameTimestamp(std::chrono::system_clock::time_point now);

private:
    Logger logger_;
    std::string rawData_;
    std::string underlying_;
};

}  // namespace tamsel::platform
