#pragma once

// The workspace folder: where everything the user makes is kept, how it is found again at every
// start, its layout, and the rules that turn collection slugs into file names and titles.

#include <compare>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/logger.hpp"
#include "platform/settings_store.hpp"
#include "workspace/file_ops.hpp"

namespace tamsel::workspace {

inline constexpr std::string_view kAssetsFolder = "assets";
inline constexpr std::string_view kInteractionsFolder = "interactions";
inline constexpr std::string_view kBackupsFolder = "canvas-backups";
inline constexpr std::string_view kArchivesFolder = "archives";
inline constexpr std::string_view kUnloadableFolder = "unloadable";
inline constexpr std::string_view kHiddenFolder = ".tamsel";
inline constexpr std::string_view kLegacyCanvasFileName = "canvas.tldr.json";

// The older setting that held the folder as an absolute file URL string; read, never removed.
inline constexpr std::string_view kLegacyFolderURLKey = "com.kivoden.workspace.folderURL";

// Remembers the workspace folder across starts. The stored "bookmark" is the folder's absolute
// path; it is stale when it no longer is the folder's canonical path (a symbolic link on the way,
// "." or ".." in it), and refreshing it stores the canonical path. Access to a folder is granted
// when it is a folder the user may read, write and enter.
class SecurityScopedBookmarkManager {
public:
    static constexpr std::string_view kBookmarkKey = "com.kivoden.workspace.bookmark";

    explicit SecurityScopedBookmarkManager(platform::SettingsStore& userDefaults);

    // The stored folder, when it can be resolved and accessed.
    std::optional<std::filesystem::path> resolveBookmark();
    // Stores the folder and starts access to it. Fails only when the bookmark cannot be stored.
    [[nodiscard]] std::expected<void, FileError> saveBookmark(const std::filesystem::path& folder);
    // Stores the folder only.
    [[nodiscard]] std::expected<void, FileError> storeBookmarkData(const std::filesystem::path& folder);

    const std::optional<std::filesystem::path>& activeURL() const noexcept { return activeURL_; }
    const std::string& bookmarkKey() const noexcept { return bookmarkKey_; }

private:
    platform::Logger logger_;
    std::string bookmarkKey_{kBookmarkKey};
    std::optional<std::filesystem::path> activeURL_;
    platform::SettingsStore& userDefaults_;
};

struct Workspace {
    // One entry of the workspace folder's top level as the collection list sees it.
    struct CollectionInfo {
        std::string slug;
        std::filesystem::path url;
        std::string filename;
        std::optional<Date> lastModified;
        bool isLegacyFormat = false;
        bool isRecognizedCollection = false;
        bool isDirectory = false;

        std::string id() const { return url.string(); }
        std::string displayName() const;

        friend bool operator==(const CollectionInfo&, const CollectionInfo&) = default;
    };

    std::filesystem::path folderURL;

    friend bool operator==(const Workspace&, const Workspace&) = default;

    std::filesystem::path assetsFolder() const { return folderURL / kAssetsFolder; }
    std::filesystem::path interactionsFolder() const { return folderURL / kInteractionsFolder; }
    std::filesystem::path backupsFolder() const { return folderURL / kBackupsFolder; }
    std::filesystem::path archivesFolder() const { return folderURL / kArchivesFolder; }
    std::filesystem::path unloadableFolder() const { return folderURL / kUnloadableFolder; }
    std::filesystem::path hiddenFolder() const { return folderURL / kHiddenFolder; }

    // The bookmark, else the older folder setting (migrated to a bookmark), else the default folder;
    // both settings are read from `userDefaults`, and the bookmark is written there.
    static Workspace resolveCurrent(platform::SettingsStore& userDefaults);
    static Workspace resolveCurrent(platform::SettingsStore& userDefaults, SecurityScopedBookmarkManager& bookmarks,
                                    const std::filesystem::path& applicationSupport);
    // "Kivoden" in the user's data folder, with its subfolders created.
    static Workspace defaultWorkspace();
    static Workspace defaultWorkspace(const std::filesystem::path& applicationSupport);
    static std::optional<std::filesystem::path> migrateLegacyFolderURL(std::string_view legacyURL,
                                                                       SecurityScopedBookmarkManager& bookmarks);

    // The folder itself and every subfolder; stops at the first failure.
    [[nodiscard]] std::expected<void, FileError> createSubfolders() const;

    // The file of a collection; may rename an older "canvas-<slug>.json" on the way.
    std::filesystem::path canvasFilePath(std::string_view slug) const;
    void migrateSluggedCanvas(std::string_view slug, const std::filesystem::path& current) const;

    // How the collection listing sees one top-level entry.
    CollectionInfo classify(const FolderEntry& entry) const;
    // The entry that stands for "main" when the folder holds no collection file.
    CollectionInfo syntheticMainEntry() const;

    // Letters, marks and digits plus "-" and "_"; runs of anything else become one "-", and
    // nothing left gives "canvas".
    static std::string slug(std::string_view name);
    static std::string displayTitle(std::string_view text, bool isFileName, std::string_view fallback);
};

}  // namespace tamsel::workspace

template <>
struct std::hash<tamsel::workspace::Workspace> {
    std::size_t operator()(const tamsel::workspace::Workspace& workspace) const noexcept {
        return std::hash<std::string>{}(workspace.folderURL.string());
    }
};
