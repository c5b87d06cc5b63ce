#include "workspace/workspace.hpp"

#include <glib.h>
#include <unistd.h>

#include <memory>
#include <vector>

#include <fmt/format.h>
#include <unicode/brkiter.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include "platform/unicode.hpp"

namespace tamsel::workspace {

namespace fs = std::filesystem;
using platform::Logger;

namespace {

const Logger& workspaceLogger() {
    static const Logger logger(Logger::defaultSubsystem(), "Workspace");
    return logger;
}

bool startsWith(std::string_view text, std::string_view prefix) {
    return text.starts_with(prefix);
}
bool endsWith(std::string_view text, std::string_view suffix) {
    return text.ends_with(suffix);
}

std::string removingAll(std::string text, std::string_view what) {
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at)) {
        text.erase(at, what.size());
    }
    return text;
}

}  // namespace

namespace {

// The first user-perceived character upper-cased (fully: "ß" becomes "SS"), the rest unchanged.
std::string capitalizedFirstCharacter(std::string_view piece) {
    const icu::UnicodeString text =
        icu::UnicodeString::fromUTF8(icu::StringPiece(piece.data(), static_cast<std::int32_t>(piece.size())));
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> characters(
        icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    std::int32_t firstEnd = text.length();
    if (U_SUCCESS(status)) {
        characters->setText(text);
        characters->first();
        const std::int32_t next = characters->next();
        if (next != icu::BreakIterator::DONE) {
            firstEnd = next;
        }
    }
    icu::UnicodeString first(text, 0, firstEnd);
    first.toUpper(icu::Locale::getRoot());
    std::string result;
    first.toUTF8String(result);
    // The rest keeps its original bytes, even when they are not valid UTF-8.
    std::string firstOriginal;
    icu::UnicodeString(text, 0, firstEnd).toUTF8String(firstOriginal);
    if (platform::isValidUtf8(piece) && piece.starts_with(firstOriginal)) {
        result.append(piece.substr(firstOriginal.size()));
    } else {
        std::string rest;
        icu::UnicodeString(text, firstEnd).toUTF8String(rest);
        result += rest;
    }
    return result;
}

std::vector<std::string_view> splitDroppingEmpty(std::string_view text, std::string_view separators) {
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= text.size(); ++i) {
        if (i == text.size() || separators.find(text[i]) != std::string_view::npos) {
            if (i > start) {
                pieces.push_back(text.substr(start, i - start));
            }
            start = i + 1;
        }
    }
    return pieces;
}

std::optional<fs::path> pathFromURLString(std::string_view text) {
    if (text.empty()) {
        return std::nullopt;
    }
    if (text.front() == '/') {
        return fs::path(text);
    }
    if (!text.starts_with("file:")) {
        return std::nullopt;
    }
    const std::string uri(text);
    gchar* filename = g_filename_from_uri(uri.c_str(), nullptr, nullptr);
    if (filename == nullptr) {
        return std::nullopt;
    }
    fs::path path(filename);
    g_free(filename);
    return path;
}

bool isAccessibleFolder(const fs::path& path) {
    std::error_code ec;
    return fs::is_directory(path, ec) && ::access(path.c_str(), R_OK | W_OK | X_OK) == 0;
}

}  // namespace

// Bookmarks.

SecurityScopedBookmarkManager::SecurityScopedBookmarkManager(platform::SettingsStore& userDefaults)
    : logger_(Logger::defaultSubsystem(), "SecurityScopedBookmarkManager"), userDefaults_(userDefaults) {}

std::optional<fs::path> SecurityScopedBookmarkManager::resolveBookmark() {
    const auto stored = userDefaults_.value(bookmarkKey_);
    if (!stored) {
        logger_.info("📑 No stored bookmark found");
        return std::nullopt;
    }
    if (!stored->is_string() || stored->get_ref<const std::string&>().empty() ||
        stored->get_ref<const std::string&>().front() != '/') {
        logger_.error("❌ Failed to resolve bookmark: the stored bookmark is not an absolute folder path");
        return std::nullopt;
    }
    const fs::path folder(stored->get<std::string>());
    std::error_code ec;
    const fs::path canonical = fs::canonical(folder, ec);
    if (ec) {
        logger_.error(fmt::format("❌ Failed to resolve bookmark: {}: {}", folder.string(), ec.message()));
        return std::nullopt;
    }
    if (canonical != folder) {
        logger_.error("⚠️ Bookmark is stale, attempting to refresh...");
        if (!isAccessibleFolder(canonical)) {
            logger_.error("❌ Cannot access stale bookmark resource");
            return std::nullopt;
        }
        if (auto stored = storeBookmarkData(canonical); !stored) {
            logger_.error(fmt::format("❌ Failed to refresh stale bookmark: {}", stored.error().message()));
            return std::nullopt;
        }
        activeURL_ = canonical;
        logger_.info(fmt::format("✅ Refreshed stale bookmark for: {}", canonical.string()));
        return canonical;
    }
    if (!isAccessibleFolder(folder)) {
        logger_.error(fmt::format("❌ Failed to start accessing security-scoped resource: {}", folder.string()));
        return std::nullopt;
    }
    activeURL_ = folder;
    logger_.info(fmt::format("✅ Resolved bookmark and started access: {}", folder.string()));
    return folder;
}

std::expected<void, FileError> SecurityScopedBookmarkManager::storeBookmarkData(const fs::path& folder) {
    const std::string text = folder.string();
    if (!folder.is_absolute() || !platform::isValidUtf8(text)) {
        return std::unexpected(FileError{"make a bookmark of", folder, EINVAL});
    }
    return userDefaults_.set(bookmarkKey_, text);
}

std::expected<void, FileError> SecurityScopedBookmarkManager::saveBookmark(const fs::path& folder) {
    if (auto stored = storeBookmarkData(folder); !stored) {
        return stored;
    }
    if (isAccessibleFolder(folder)) {
        activeURL_ = folder;
        logger_.info(fmt::format("📑 Saved bookmark and started access for: {}", folder.string()));
    } else {
        logger_.error(fmt::format("⚠️ Saved bookmark but failed to start access for: {}", folder.string()));
    }
    return {};
}

// Resolution.

Workspace Workspace::resolveCurrent(platform::SettingsStore& userDefaults) {
    // The bookmark lives in the store the caller gave, beside the older setting it migrates from.
    SecurityScopedBookmarkManager bookmarks(userDefaults);
    return resolveCurrent(userDefaults, bookmarks, fs::path(g_get_user_data_dir()));
}

Workspace Workspace::resolveCurrent(platform::SettingsStore& userDefaults, SecurityScopedBookmarkManager& bookmarks,
                                    const fs::path& applicationSupport) {
    const std::string legacy = userDefaults.string(kLegacyFolderURLKey).value_or("");
    if (auto folder = bookmarks.resolveBookmark()) {
        return Workspace{*folder};
    }
    if (auto folder = migrateLegacyFolderURL(legacy, bookmarks)) {
        return Workspace{*folder};
    }
    return defaultWorkspace(applicationSupport);
}

Workspace Workspace::defaultWorkspace() {
    return defaultWorkspace(fs::path(g_get_user_data_dir()));
}

Workspace Workspace::defaultWorkspace(const fs::path& applicationSupport) {
    Workspace workspace{applicationSupport / "Kivoden"};
    (void)workspace.createSubfolders();
    return workspace;
}

std::optional<fs::path> Workspace::migrateLegacyFolderURL(std::string_view legacyURL,
                                                          SecurityScopedBookmarkManager& bookmarks) {
    const auto folder = pathFromURLString(legacyURL);
    if (!folder || !existsAt(*folder)) {
        return std::nullopt;
    }
    workspaceLogger().info(fmt::format("📦 Found legacy workspace URL, attempting migration: {}", folder->string()));
    if (auto saved = bookmarks.saveBookmark(*folder); !saved) {
        workspaceLogger().error(
            fmt::format("⚠️ Failed to migrate legacy URL to bookmark: {}", saved.error().message()));
        return std::nullopt;
    }
    workspaceLogger().info("✅ Successfully migrated legacy workspace URL to bookmark");
    return folder;
}

std::expected<void, FileError> Workspace::createSubfolders() const {
    if (auto made = createFolders(folderURL); !made) {
        return made;
    }
    for (const std::string_view sub :
         {kAssetsFolder, kInteractionsFolder, kBackupsFolder, kArchivesFolder, kUnloadableFolder, kHiddenFolder}) {
        if (auto made = createFolders(folderURL / sub); !made) {
            return made;
        }
    }
    return {};
}

// Collection files.

fs::path Workspace::canvasFilePath(std::string_view slug) const {
    const fs::path legacy = folderURL / kLegacyCanvasFileName;
    if (slug == "untitled" && existsAt(legacy)) {
        return legacy;
    }
    const fs::path current = folderURL / fmt::format("canvas-{}.tldr.json", slug);
    migrateSluggedCanvas(slug, current);
    if (slug != "main") {
        return current;
    }
    if (existsAt(current)) {
        return current;
    }
    if (existsAt(legacy)) {
        return legacy;
    }
    return current;
}

void Workspace::migrateSluggedCanvas(std::string_view slug, const fs::path& current) const {
    if (existsAt(current)) {
        return;
    }
    const fs::path older = folderURL / fmt::format("canvas-{}.json", slug);
    if (!existsAt(older)) {
        return;
    }
    // The no-replace move already falls back to copy-and-delete across file systems.
    if (auto moved = moveWithoutReplacing(older, current); !moved) {
        workspaceLogger().error(fmt::format("⚠️ Failed to migrate slugged canvas {}: {}", older.filename().string(),
                                            moved.error().message()));
    }
}

Workspace::CollectionInfo Workspace::classify(const FolderEntry& entry) const {
    CollectionInfo info;
    info.url = entry.path;
    info.filename = entry.name;
    info.lastModified = entry.lastModified;
    const std::string_view name = entry.name;
    if (entry.isDirectory) {
        info.slug = slug(name);
        info.isDirectory = true;
        return info;
    }
    // A name that is not UTF-8 cannot be a collection: its slug could be neither stored in the
    // preferences nor shown.
    if (!platform::isValidUtf8(name)) {
        info.slug = slug(name);
        return info;
    }
    info.isRecognizedCollection = true;
    if (name == kLegacyCanvasFileName) {
        info.slug = "untitled";
        info.isLegacyFormat = true;
    } else if (startsWith(name, "canvas-") && endsWith(name, ".tldr.json") && name.size() >= 7 + 10) {
        info.slug = std::string(name.substr(7, name.size() - 7 - 10));
    } else if (startsWith(name, "canvas-") && endsWith(name, ".json")) {
        info.slug = std::string(name.substr(7, name.size() - 7 - 5));
        info.isLegacyFormat = true;
    } else if (endsWith(name, ".tldr.json")) {
        info.slug = slug(removingAll(entry.name, ".tldr.json"));
    } else if (endsWith(name, ".tldr")) {
        info.slug = slug(removingAll(entry.name, ".tldr"));
    } else if (endsWith(name, ".json")) {
        info.slug = slug(removingAll(entry.name, ".json"));
        info.isLegacyFormat = true;
    } else {
        info.slug = slug(name);
        info.isRecognizedCollection = false;
    }
    return info;
}

Workspace::CollectionInfo Workspace::syntheticMainEntry() const {
    return CollectionInfo{
        "main", folderURL / "canvas-main.tldr.json", "canvas-main.tldr.json", std::nullopt, false, true, false};
}

// Names and titles.

std::string Workspace::slug(std::string_view name) {
    std::string result;
    std::string piece;
    const auto length = static_cast<std::int32_t>(name.size());
    auto flush = [&] {
        if (!piece.empty()) {
            if (!result.empty()) {
                result += '-';
            }
            result += piece;
            piece.clear();
        }
    };
    for (std::int32_t i = 0; i < length;) {
        const std::int32_t start = i;
        UChar32 c;
        U8_NEXT(name.data(), i, length, c);
        const bool allowed =
            c >= 0 && (c == '-' || c == '_' || (U_GET_GC_MASK(c) & (U_GC_L_MASK | U_GC_M_MASK | U_GC_N_MASK)) != 0);
        if (allowed) {
            piece.append(name.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(i - start)));
        } else {
            flush();
        }
    }
    flush();
    return result.empty() ? std::string("canvas") : result;
}

std::string Workspace::displayTitle(std::string_view text, bool isFileName, std::string_view fallback) {
    std::string base(text);
    if (isFileName) {
        base = removingAll(removingAll(std::move(base), ".tldr.json"), ".json");
        if (base.starts_with("canvas-")) {
            base.erase(0, 7);
        }
    }
    const auto pieces = splitDroppingEmpty(base, "-_");
    if (pieces.empty()) {
        std::string trimmed(platform::trimmedWhitespace(base));
        return trimmed.empty() ? std::string(fallback) : trimmed;
    }
    std::string title;
    for (const auto piece : pieces) {
        if (!title.empty()) {
            title += ' ';
        }
        title += capitalizedFirstCharacter(piece);
    }
    return title;
}

std::string Workspace::CollectionInfo::displayName() const {
    if (isRecognizedCollection && slug == "main") {
        return "Main";
    }
    if (isRecognizedCollection && isLegacyFormat && slug == "untitled") {
        return "Default Collection";
    }
    if (isRecognizedCollection) {
        std::string title = displayTitle(slug, false, slug);
        if (!title.empty()) {
            return title;
        }
    }
    return displayTitle(filename, true, filename.empty() ? std::string_view("Collection") : filename);
}

}  // namespace tamsel::workspace
