#pragma once

// Per-machine settings of one workspace (which collection is open, the user's collection order),
// kept in ".tamsel/preferences-<hardware UUID>.json" so that machines sharing a workspace folder do
// not fight over them, and the observable store that holds them with the listed collections and the
// current canvas session.

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/logger.hpp"
#include "platform/observable.hpp"
#include "platform/uuid.hpp"
#include "workspace/workspace.hpp"

namespace tamsel::workspace {

struct WorkspacePreferences {
    std::string activeCollectionSlug = "main";
    std::vector<std::string> collectionOrder;

    friend bool operator==(const WorkspacePreferences&, const WorkspacePreferences&) = default;

    static WorkspacePreferences defaults() { return {}; }

    // `hardwareUUID` is the machine identifier; none gives the name "preferences-unknown.json".
    // This machine's file.
    static std::filesystem::path fileURL(const Workspace& workspace);
    static std::filesystem::path fileURL(const Workspace& workspace, const std::optional<std::string>& hardwareUUID);
    // The file's preferences; defaults when it is missing (silently) or unreadable (logged, and
    // the file is left as it is).
    static WorkspacePreferences load(const Workspace& workspace);
    static WorkspacePreferences load(const Workspace& workspace, const std::optional<std::string>& hardwareUUID);
    [[nodiscard]] std::expected<void, FileError> save(const Workspace& workspace) const;
    [[nodiscard]] std::expected<void, FileError> save(const Workspace& workspace,
                                                      const std::optional<std::string>& hardwareUUID) const;
};

// Lives on the main thread. Only setActiveCollectionSlug and setCollectionOrder write the file.
class WorkspacePreferencesStore {
public:
    // The file of this machine (its identifier read now).
    explicit WorkspacePreferencesStore(Workspace workspace);
    WorkspacePreferencesStore(Workspace workspace, std::optional<std::string> hardwareUUID);
    WorkspacePreferencesStore(const WorkspacePreferencesStore&) = delete;
    WorkspacePreferencesStore& operator=(const WorkspacePreferencesStore&) = delete;

    platform::Observable<Workspace>& workspace() noexcept { return workspace_; }
    platform::Observable<WorkspacePreferences>& preferences() noexcept { return preferences_; }
    platform::Observable<std::vector<Workspace::CollectionInfo>>& availableCollections() noexcept {
        return availableCollections_;
    }
    platform::Observable<platform::Uuid>& canvasSessionId() noexcept { return canvasSessionId_; }

    // A different slug is stored, starts a new canvas session and is saved.
    void setActiveCollectionSlug(const std::string& slug);
    // A different order is stored and saved.
    void setCollectionOrder(std::vector<std::string> order);
    // Writes the file; a failure is logged and the values in memory stay.
    void savePreferences();

private:
    platform::Logger logger_;
    std::optional<std::string> hardwareUUID_;
    platform::Observable<Workspace> workspace_;
    platform::Observable<WorkspacePreferences> preferences_;
    platform::Observable<std::vector<Workspace::CollectionInfo>> availableCollections_;
    platform::Observable<platform::Uuid> canvasSessionId_;
};

}  // namespace tamsel::workspace
