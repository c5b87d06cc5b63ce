#pragma once

// The application's user defaults: one JSON object of named settings in one file, for the
// application userSettingsFile(). Every change rewrites the whole file atomically, so a crash
// never leaves it half-written. A file that cannot be read as a JSON object is not overwritten: it is
// set aside (renamed with a ".unreadable" suffix) when it is read, or before the first change is
// written when it cannot be moved then, so whatever it held can still be recovered by hand.
//
// Thread-safe. `changed` is emitted on the thread that made the change, after the file was written
// (or failed to be), with the key that changed.

#include <expected>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include <sigc++/signal.h>
#include <nlohmann/json.hpp>

#include "platform/atomic_file.hpp"

namespace tamsel::platform {

// $XDG_CONFIG_HOME/tamsel/settings.json: the file of the user's defaults.
std::filesystem::path userSettingsFile();

class SettingsStore {
public:
    // Reads the file now; a missing file is an empty store.
    explicit SettingsStore(std::filesystem::path file);
    SettingsStore(const SettingsStore&) = delete;
    SettingsStore& operator=(const SettingsStore&) = delete;

    const std::filesystem::path& file() const noexcept { return file_; }
    // Where the file lies that could not be read, so that the store started empty: its set-aside
    // name, or its own while it could not be moved yet. Nothing when the file was read or missing.
    std::optional<std::filesystem::path> unreadableFile() const;

    // The stored value, or nothing when the key is absent.
    std::optional<nlohmann::json> value(std::string_view key) const;
    // The stored string; nothing when absent or not a string.
    std::optional<std::string> string(std::string_view key) const;
    // The stored Boolean, or `fallback` when absent or not a Boolean.
    bool boolean(std::string_view key, bool fallback = false) const;

    // Stores the value and writes the file. On a failed write the value stays in memory (the caller
    // decides whether that matters) and the error is returned.
    [[nodiscard]] std::expected<void, FileError> set(std::string_view key, nlohmann::json value);
    [[nodiscard]] std::expected<void, FileError> remove(std::string_view key);

    sigc::signal<void(const std::string&)>& changed() noexcept { return changed_; }

private:
    [[nodiscard]] std::expected<void, FileError> writeLocked();
    [[nodiscard]] std::expected<void, FileError> setAsideLocked();

    std::filesystem::path file_;
    mutable std::mutex mutex_;
    nlohmann::json values_ = nlohmann::json::object();
    bool setAsideBeforeWrite_ = false;
    std::optional<std::filesystem::path> unreadableFile_;
    sigc::signal<void(const std::string&)> changed_;
};

}  // namespace tamsel::platform
