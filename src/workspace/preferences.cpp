#include "workspace/preferences.hpp"

#include <cerrno>
#include <tuple>
#include <type_traits>

#include <fmt/format.h>

#include "platform/atomic_file.hpp"
#include "platform/json.hpp"
#include "platform/json_fields.hpp"
#include "platform/json_record.hpp"
#include "records/machine_identifier.hpp"

namespace tamsel::workspace {

namespace fs = std::filesystem;
using platform::Logger;

// The file's form; both members are required.
constexpr auto jsonFields(std::type_identity<WorkspacePreferences>) {
    using platform::field;
    return std::tuple{field("activeCollectionSlug", &WorkspacePreferences::activeCollectionSlug),
                      field("collectionOrder", &WorkspacePreferences::collectionOrder)};
}

fs::path WorkspacePreferences::fileURL(const Workspace& workspace) {
    return fileURL(workspace, records::readPlatformUUID());
}

fs::path WorkspacePreferences::fileURL(const Workspace& workspace, const std::optional<std::string>& hardwareUUID) {
    return workspace.hiddenFolder() / fmt::format("preferences-{}.json", hardwareUUID.value_or("unknown"));
}

WorkspacePreferences WorkspacePreferences::load(const Workspace& workspace) {
    return load(workspace, records::readPlatformUUID());
}

std::expected<void, FileError> WorkspacePreferences::save(const Workspace& workspace) const {
    return save(workspace, records::readPlatformUUID());
}

WorkspacePreferences WorkspacePreferences::load(const Workspace& workspace,
                                                const std::optional<std::string>& hardwareUUID) {
    const fs::path file = fileURL(workspace, hardwareUUID);
    if (!existsAt(file)) {
        return defaults();
    }
    auto fail = [](const std::string& reason) {
        static const Logger logger(Logger::defaultSubsystem(), "WorkspacePreferences");
        logger.error(fmt::format("⚠️ Failed to load workspace preferences: {}. Using defaults.", reason));
        return defaults();
    };
    const auto text = platform::readFile(file);
    if (!text) {
        return fail(text.error().message());
    }
    auto preferences = platform::decodeJsonText<WorkspacePreferences>(*text);
    if (!preferences) {
        return fail(preferences.error().message());
    }
    return std::move(*preferences);
}

std::expected<void, FileError> WorkspacePreferences::save(const Workspace& workspace,
                                                          const std::optional<std::string>& hardwareUUID) const {
    const fs::path file = fileURL(workspace, hardwareUUID);
    if (auto made = createFolders(workspace.hiddenFolder()); !made) {
        return made;
    }
    const auto text =
        platform::writeJson(platform::jsonOf(*this), platform::JsonStyle{.pretty = true, .sortedKeys = true});
    if (!text) {
        return std::unexpected(FileError{"encode preferences for", file, EILSEQ});
    }
    return platform::writeFileAtomically(file, *text);
}

WorkspacePreferencesStore::WorkspacePreferencesStore(Workspace workspace)
    : WorkspacePreferencesStore(std::move(workspace), records::readPlatformUUID()) {}

WorkspacePreferencesStore::WorkspacePreferencesStore(Workspace workspace, std::optional<std::string> hardwareUUID)
    : logger_(Logger::defaultSubsystem(), "WorkspacePreferencesStore"),
      hardwareUUID_(std::move(hardwareUUID)),
      workspace_(workspace),
      preferences_(WorkspacePreferences::load(workspace, hardwareUUID_)),
      canvasSessionId_(platform::Uuid::random()) {}

void WorkspacePreferencesStore::setActiveCollectionSlug(const std::string& slug) {
    if (preferences_.get().activeCollectionSlug == slug) {
        return;
    }
    WorkspacePreferences next = preferences_.get();
    next.activeCollectionSlug = slug;
    preferences_.set(std::move(next));
    canvasSessionId_.set(platform::Uuid::random());
    savePreferences();
}

void WorkspacePreferencesStore::setCollectionOrder(std::vector<std::string> order) {
    if (preferences_.get().collectionOrder == order) {
        return;
    }
    WorkspacePreferences next = preferences_.get();
    next.collectionOrder = std::move(order);
    preferences_.set(std::move(next));
    savePreferences();
}

void WorkspacePreferencesStore::savePreferences() {
    if (auto saved = preferences_.get().save(workspace_.get(), hardwareUUID_); !saved) {
        logger_.error(fmt::format("⚠️ Failed to save workspace preferences: {}", saved.error().message()));
    }
}

}  // namespace tamsel::workspace
