#pragma once

// The collections of a workspace: one canvas document per file in the folder's top level. The
// manager keeps the preferences store's list of collections, active collection and order in step
// with the folder, seeds a first launch, and creates, renames, archives and validates files.
//
// The public operations are entered on the main thread; their file work runs on a worker thread
// and the outcome comes back on the main thread (through MainThread::post). The static operations
// below them are the synchronous pieces, usable from any thread.

#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/logger.hpp"
#include "platform/weak_self.hpp"
#include "workspace/preferences.hpp"
#include "workspace/workspace.hpp"

namespace tamsel::workspace {

struct CollectionError {
    enum class Kind {
        createFailed,
        duplicateName,
        renameFailed,
        deleteFailed,
        storeUnloadableFailed,
        fileSystemError,
        unreadable,
        invalidFormat,
        unsupportedDocument,
        invalidName,
        collectionNotFound,
    };
    Kind kind;
    // The wrapped error's description, or for duplicateName the file name that is taken.
    std::string detail;

    std::string message() const;
    friend bool operator==(const CollectionError&, const CollectionError&) = default;
};

using CollectionInfo = Workspace::CollectionInfo;

class CollectionManager {
public:
    static constexpr std::string_view kEmptyCollectionMarker = R"({"kivoDenEmptyCollection":true})";

    struct RefreshResult {
        std::vector<CollectionInfo> sorted;
        std::optional<std::string> fallbackSlug;
        std::vector<std::string> updatedOrder;
        friend bool operator==(const RefreshResult&, const RefreshResult&) = default;
    };

    struct Listing {
        std::vector<CollectionInfo> entries;
        bool folderUnreadable = false;
    };

    // `walkthroughResources` is the resource folder "WalkthroughCanvas", holding
    // "WalkthroughCanvas.json" and the folder "WalkthroughAssets".
    CollectionManager(Workspace workspace, WorkspacePreferencesStore& preferencesStore,
                      std::filesystem::path walkthroughResources);
    ~CollectionManager();
    CollectionManager(const CollectionManager&) = delete;
    CollectionManager& operator=(const CollectionManager&) = delete;

    // Main thread. Lists the folder and applies the result to the preferences store, then calls
    // `done`. A folder that cannot be listed changes nothing.
    void refreshCollections(std::function<void()> done = {});
    void createCollection(std::string name, std::function<void(std::expected<CollectionInfo, CollectionError>)> done);
    void renameCollection(CollectionInfo collection, std::string newName,
                          std::function<void(std::expected<CollectionInfo, CollectionError>)> done);
    void archiveCollection(CollectionInfo collection, std::function<void(std::expected<void, CollectionError>)> done);
    // Moves the file of a collection that failed to load into the workspace's "unloadable" folder;
    // `done` gets where it went, or the file system's error (ENOENT: the file is no longer there).
    void storeUnloadableCollection(CollectionInfo collection,
                                   std::function<void(std::expected<std::filesystem::path, FileError>)> done);
    void validateCollectionFile(std::filesystem::path file,
                                std::function<void(std::expected<void, CollectionError>)> done);

    // The synchronous pieces.
    // Nothing when the folder could not be listed: the caller keeps the state it has.
    static std::optional<RefreshResult> makeRefreshResult(const Workspace& workspace,
                                                          const std::filesystem::path& walkthroughResources,
                                                          const std::string& activeSlug,
                                                          const std::vector<std::string>& collectionOrder,
                                                          bool normalizeLegacyBackups);
    static Listing listCollectionFiles(const Workspace& workspace);
    static const CollectionInfo& preferredCollectionInfo(const CollectionInfo* existing,
                                                         const CollectionInfo& candidate);
    static bool listingOrderPrecedes(const CollectionInfo& a, const CollectionInfo& b);
    static bool collectionOrderPrecedes(const CollectionInfo& a, const CollectionInfo& b,
                                        const std::vector<std::string>& collectionOrder);
    [[nodiscard]] static std::expected<CollectionInfo, CollectionError> createEmptyCollectionFile(
        std::string_view name, const Workspace& workspace);
    [[nodiscard]] static std::expected<CollectionInfo, CollectionError> installWalkthrough(
        const Workspace& workspace, const std::filesystem::path& walkthroughResources);
    static void copyWalkthroughAssets(const std::filesystem::path& assetsFolder,
                                      const std::filesystem::path& walkthroughResources);
    [[nodiscard]] static std::expected<CollectionInfo, CollectionError> renameCollectionFile(
        const CollectionInfo& collection, std::string_view newName);
    [[nodiscard]] static std::expected<void, CollectionError> archiveCollectionFile(const CollectionInfo& collection,
                                                                                    const Workspace& workspace);
    [[nodiscard]] static std::expected<void, CollectionError> validateCollectionFileNow(
        const std::filesystem::path& file);

private:
    struct RefreshInputs {
        std::string activeSlug;
        std::vector<std::string> collectionOrder;
        bool normalizeLegacyBackups = false;
    };
    RefreshInputs readRefreshInputs();

    Workspace workspace_;
    WorkspacePreferencesStore& preferencesStore_;
    std::filesystem::path walkthroughResources_;
    std::mutex didNormalizeLegacyBackupsLock_;
    bool didNormalizeLegacyBackups_ = false;
    // Results that arrive after the manager is gone are dropped.
    platform::WeakSelf<CollectionManager> alive_{this};
};

}  // namespace tamsel::workspace
