#include "platform/settings_store.hpp"

#include <glib.h>

#include <cerrno>
#include <system_error>

#include <fmt/format.h>

#include "platform/json.hpp"
#include "platform/logger.hpp"

namespace tamsel::platform {

namespace {

const Logger& logger() {
    static const Logger instance(Logger::defaultSubsystem(), "SettingsStore");
    return instance;
}

}  // namespace

SettingsStore::SettingsStore(std::filesystem::path file) : file_(std::move(file)) {
    std::error_code ec;
    if (!std::filesystem::exists(file_, ec)) {
        return;
    }
    const auto text = readFile(file_);
    if (!text) {
        logger().error(text.error().message());
    } else if (auto parsed = parseJson(*text); !parsed || !parsed->is_object()) {
        logger().error(fmt::format("Settings file {} is not a JSON object ({}); starting empty", file_.string(),
                                   parsed ? std::string("wrong type") : parsed.error().message()));
    } else {
        values_ = std::move(*parsed);
        return;
    }
    // Out of the way at once, so that where it went can be told now and stays true; a file that
    // cannot be moved now is tried again before the first write.
    unreadableFile_ = file_;
    setAsideBeforeWrite_ = true;
    if (auto moved = setAsideLocked(); !moved) {
        logger().error(moved.error().message());
    }
}

std::filesystem::path userSettingsFile() {
    return std::filesystem::path(g_get_user_config_dir()) / "tamsel" / "settings.json";
}

std::optional<nlohmann::json> SettingsStore::value(std::string_view key) const {
    std::lock_guard lock(mutex_);
    const auto found = values_.find(std::string(key));
    if (found == values_.end()) {
        return std::nullopt;
    }
    return *found;
}

std::optional<std::string> SettingsStore::string(std::string_view key) const {
    auto stored = value(key);
    if (!stored || !stored->is_string()) {
        return std::nullopt;
    }
    return stored->get<std::string>();
}

bool SettingsStore::boolean(std::string_view key, bool fallback) const {
    auto stored = value(key);
    if (!stored || !stored->is_boolean()) {
        return fallback;
    }
    return stored->get<bool>();
}

std::expected<void, FileError> SettingsStore::set(std::string_view key, nlohmann::json value) {
    std::expected<void, FileError> written;
    {
        std::lock_guard lock(mutex_);
        values_[std::string(key)] = std::move(value);
        written = writeLocked();
    }
    changed_.emit(std::string(key));
    return written;
}

std::expected<void, FileError> SettingsStore::remove(std::string_view key) {
    std::expected<void, FileError> written;
    {
        std::lock_guard lock(mutex_);
        if (values_.erase(std::string(key)) == 0) {
            return {};
        }
        written = writeLocked();
    }
    changed_.emit(std::string(key));
    return written;
}

std::expected<void, FileError> SettingsStore::setAsideLocked() {
    if (!setAsideBeforeWrite_) {
        return {};
    }
    auto aside = file_;
    aside += ".unreadable";
    std::error_code ec;
    std::filesystem::rename(file_, aside, ec);
    if (ec && ec != std::errc::no_such_file_or_directory) {
        return std::unexpected(FileError{"set aside unreadable settings file", file_, ec.value()});
    }
    if (ec) {
        unreadableFile_.reset();  // gone meanwhile: nothing is left to recover
    } else {
        unreadableFile_ = aside;
    }
    setAsideBeforeWrite_ = false;
    return {};
}

std::optional<std::filesystem::path> SettingsStore::unreadableFile() const {
    std::lock_guard lock(mutex_);
    return unreadableFile_;
}

std::expected<void, FileError> SettingsStore::writeLocked() {
    std::error_code ec;
    std::filesystem::create_directories(file_.parent_path(), ec);
    if (ec) {
        return std::unexpected(FileError{"create folder for", file_, ec.value()});
    }
    if (auto moved = setAsideLocked(); !moved) {
        return moved;
    }
    auto text = writeJson(values_, JsonStyle{.pretty = true, .sortedKeys = true, .escapeSlashes = false});
    if (!text) {
        return std::unexpected(FileError{"encode settings for", file_, EINVAL});
    }
    text->push_back('\n');
    return writeFileAtomically(file_, *text);
}

}  // namespace tamsel::platform
