/*
 * Decides from the clipboard's types what the canvas pastes itself, then reads the data and
 * handles it later. paste() picks the first type that matches and passes the bytes to one of three
 * handlers. The application's own document goes to the page through the channel, after its assets
 * have been copied when it comes from another workspace. Image bytes are first written to a
 * staging file and, like copied files, handed to the media insertion. File copying and writing run
 * detached on values they own, and their results come back through self_.guard, because those
 * handlers use the object.
 */
#include "canvas/bridge/canvas_paste.hpp"

#include <gio/gio.h>
#include <sys/stat.h>

#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "platform/background.hpp"
#include "platform/logger.hpp"
#include "platform/media_types.hpp"
#include "platform/try.hpp"
#include "platform/uuid.hpp"
#include "workspace/file_ops.hpp"
#include "workspace/local_asset_server.hpp"

namespace tamsel::canvas {
namespace fs = std::filesystem;
using platform::ui::PasteboardBytes;
using platform::ui::UniformType;

namespace {

const platform::Logger& logger() {
    static const platform::Logger instance{platform::Logger::defaultSubsystem(), "CanvasWebView.Coordinator"};
    return instance;
}

// Files copied in a file manager.
const UniformType& fileList() {
    static const UniformType type{"public.file-url", "text/uri-list"};
    return type;
}

// Removes a staging folder; what cannot be removed stays in the temporary folder.
void removeStaging(const fs::path& folder) {
    std::error_code ignored;
    fs::remove_all(folder, ignored);
}

// A copy across workspaces fails with one line for the log, whichever step failed.
std::string failureText(const platform::FileError& error) {
    return error.message();
}

// The random part keeps two pastes that run at the same time out of each other's folder.
fs::path newStagingFolder(const fs::path& temporaryFolder) {
    return temporaryFolder / ("tamsel-paste-" + platform::Uuid::random().text());
}

// Works in two passes: the first checks and copies every file into staging, the second moves them
// into the assets folder. With a.png already in the destination and b.png not, a.png is skipped
// and b.png goes to staging/b.png, then to its final place.
std::expected<void, std::string> stageAndMove(const std::map<std::string, std::string>& assetFilenames,
                                              const fs::path& sourceAssets, const fs::path& destinationAssets,
                                              const fs::path& staging) {
    std::vector<std::pair<fs::path, fs::path>> staged;
    for (const auto& [id, name] : assetFilenames) {
        // The names come from clipboard data, so each must resolve to a path inside both folders
        // before the disk is touched for it.
        const auto destination = workspace::pathInside(destinationAssets, name);
        const auto source = workspace::pathInside(sourceAssets, name);
        if (!destination || !source) return std::unexpected("Not a plain file name: " + name);
        if (workspace::existsAt(*destination)) {
            logger().info("Asset already exists in current workspace: " + name);
            continue;
        }
        // lstat: a link in the source folder could point at any file of the user's.
        struct stat status {};
        if (::lstat(source->c_str(), &status) != 0 || !S_ISREG(status.st_mode)) {
            return std::unexpected("Source file not found: " + name);
        }
        const fs::path stagedFile = staging / destination->filename();
        TAMSEL_TRY_OR(workspace::copyWithoutReplacing(*source, stagedFile), failureText);
        staged.emplace_back(stagedFile, *destination);
    }
    // Reached only when every copy has succeeded. A failing move ends the loop with the earlier
    // files in place; a repeated paste finds those in the first pass and skips them.
    for (const auto& [stagedFile, destination] : staged) {
        TAMSEL_TRY_OR(workspace::moveWithoutReplacing(stagedFile, destination), failureText);
        logger().info("Copied asset from source workspace: " + destination.filename().string());
    }
    return {};
}

}  // namespace

std::expected<void, std::string> copyAssetsAcrossWorkspaces(const std::map<std::string, std::string>& assetFilenames,
                                                            const fs::path& sourceAssets,
                                                            const fs::path& destinationAssets,
                                                            const fs::path& temporaryFolder) {
    const fs::path staging = newStagingFolder(temporaryFolder);
    // The destination may not exist yet in a new workspace. A folder that cannot be made ends the
    // copy before any file is read.
    for (const fs::path& folder : {destinationAssets, staging}) {
        TAMSEL_TRY_OR(workspace::createFolders(folder), failureText);
    }
    // The result is kept instead of returned at once, so that the staging folder is removed after
    // success and failure alike.
    auto copied = stageAndMove(assetFilenames, sourceAssets, destinationAssets, staging);
    if (!copied) logger().error("Cross-workspace asset copy failed: " + copied.error());
    removeStaging(staging);
    return copied;
}

std::vector<page::PastedAssetUpdate> pastedAssetUpdates(const std::map<std::string, std::string>& assetFilenames,
                                                        const workspace::LocalAssetServer& server) {
    std::vector<page::PastedAssetUpdate> updates;
    updates.reserve(assetFilenames.size());
    for (const auto& [id, name] : assetFilenames) {
        // The address depends on the name and the server alone, so an asset gets this workspace's
        // address wherever it was copied from.
        updates.push_back(page::PastedAssetUpdate{.assetId = id, .newUrl = server.assetURL(name)});
    }
    return updates;
}

CanvasPaste::Clipboard CanvasPaste::systemClipboard() {
    return Clipboard{.canRead = [](const UniformType& type) { return platform::ui::PasteboardUtility::canRead(type); },
                     .read =
                         [](const UniformType& type, std::function<void(std::optional<PasteboardBytes>)> done) {
                             platform::ui::PasteboardUtility::data(type, std::move(done));
                         }};
}

CanvasPaste::CanvasPaste(PageChannel& channel, MediaInsertion& insertion, const workspace::LocalAssetServer& assets,
                         MediaInsertion::WorkspaceSource workspace)
    : channel_(channel), insertion_(insertion), assets_(assets), workspace_(std::move(workspace)) {}

bool CanvasPaste::paste(std::function<void()> declined) {
    // Wraps a handler so that it gets the object and the bytes once the clipboard answers, which
    // may be long after paste() has returned.
    auto then = [this](auto handle) {
        return self_.guard([this, handle = std::move(handle)](std::optional<PasteboardBytes> bytes) mutable {
            handle(*this, std::move(bytes));
        });
    };
    // The order decides when several types are on offer: the application's document, then a file
    // list, then PNG, then JPEG. A clipboard with both a file list and a PNG is pasted as files.
    if (clipboard.canRead(UniformType::tamselClipboard)) {
        clipboard.read(UniformType::tamselClipboard,
                       then([declined = std::move(declined)](CanvasPaste& self, std::optional<PasteboardBytes> bytes) {
                           if (!bytes) {
                               logger().error("Found Tamsel clipboard type but failed to parse data");
                               if (declined) declined();
                               return;
                           }
                           self.pasteDocument(*bytes, declined);
                       }));
        // True is returned before the data has been read, so from here on only `declined` can
        // still start the web view's own paste.
        return true;
    }
    if (clipboard.canRead(fileList())) {
        clipboard.read(fileList(), then([](CanvasPaste& self, std::optional<PasteboardBytes> bytes) {
                           // A list that could not be read becomes an empty one, which
                           // pasteFiles() logs and drops.
                           self.pasteFiles(bytes.value_or(PasteboardBytes{}));
                       }));
        return true;
    }
    for (const UniformType* type : {&UniformType::png, &UniformType::jpeg}) {
        if (!clipboard.canRead(*type)) continue;
        clipboard.read(*type, then([type](CanvasPaste& self, std::optional<PasteboardBytes> bytes) {
            if (!bytes || bytes->empty()) {
                logger().error("The clipboard's image could not be read");
                return;
            }
            self.pasteImage(*type, std::move(*bytes));
        }));
        return true;
    }
    return false;
}

// Only a document that cannot be parsed falls back to `declined`. Later failures are logged and
// end the paste.
void CanvasPaste::pasteDocument(const PasteboardBytes& bytes, std::function<void()> declined) {
    auto pasted =
        workspace::parsePastedClipboard(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    if (!pasted) {
        logger().error("Found Tamsel clipboard type but failed to parse data");
        if (declined) declined();
        return;
    }
    const auto workspace = workspace_ ? workspace_() : std::nullopt;
    if (!workspace) {
        logger().error("Cannot paste without a workspace");
        return;
    }
    // A document without a workspace path counts as this workspace's own. Paths are compared as
    // text, so another spelling of the same folder goes through the copy, where files already
    // present are skipped.
    const bool crossWorkspace = pasted->workspacePath && fs::path(*pasted->workspacePath) != workspace->folderURL;
    logger().info(fmt::format("📋 Pasting from Tamsel clipboard format (cross-workspace: {}, assets: {})",
                              crossWorkspace ? 1 : 0, pasted->assetFilenames.size()));
    // Shared by both routes. The updates are built at the time of sending, from the content's own
    // asset names.
    auto send = [this](const workspace::PastedClipboard& content) {
        channel_.call<page::functions::KivoPasteContent>(
            {.tldrawClipboardData = content.tldrawClipboardData,
             .updates = pastedAssetUpdates(content.assetFilenames, assets_)});
    };
    if (!crossWorkspace) {
        send(*pasted);
        return;
    }
    // A workspace path that is not absolute names no folder of this machine.
    const fs::path source(*pasted->workspacePath);
    if (!source.is_absolute()) {
        logger().error("Cross-workspace paste failed: the source workspace is not a folder path");
        return;
    }
    using Copied = std::expected<void, std::string>;
    // Everything the copy needs is captured by value, since it runs off the main thread. The names
    // are copied here because `pasted` itself is moved into the completion below.
    auto copy = [names = pasted->assetFilenames, sourceAssets = source / workspace::kAssetsFolder,
                 destination = workspace->assetsFolder(), temporary = temporaryFolder] {
        return copyAssetsAcrossWorkspaces(names, sourceAssets, destination, temporary);
    };
    platform::runDetached<Copied>(std::move(copy), self_.guard([send, content = std::move(*pasted)](Copied copied) {
        if (!copied) {
            logger().error("Cross-workspace paste failed: " + copied.error());
            return;
        }
        // The page hears of the content only now, when the files behind the new addresses are in
        // the assets folder.
        send(content);
    }));
}

void CanvasPaste::pasteImage(const UniformType& type, PasteboardBytes bytes) {
    const platform::MediaType* media = platform::mediaTypeForMimeType(type.mimeType);
    // The first extension listed for the MIME type names the file; a type missing from the table
    // gets "png".
    const std::string extension(media != nullptr ? media->extensions.front() : std::string_view("png"));
    using Staged = std::expected<fs::path, platform::FileError>;
    platform::runDetached<Staged>(
        [bytes = std::move(bytes), staging = newStagingFolder(temporaryFolder), extension]() -> Staged {
            TAMSEL_TRY(workspace::createFolders(staging));
            const fs::path file = staging / ("Pasted image." + extension);
            if (auto written = workspace::writeNewFile(
                    file, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
                !written) {
                // The caller receives only the error and not the folder's path, so the folder has
                // to be removed here.
                removeStaging(staging);
                return std::unexpected(std::move(written).error());
            }
            return file;
        },
        self_.guard([this](Staged staged) {
            if (!staged) {
                logger().error("Could not keep the pasted image: " + staged.error().message());
                return;
            }
            // The staged file must last until the insertion reports back, so its folder is removed
            // in that callback and not here.
            const fs::path staging = staged->parent_path();
            insertion_.insertMediaFiles({*staged}, viewCentre(channel_.webView()),
                                        [staging](std::size_t) { removeStaging(staging); });
        }));
}

void CanvasPaste::pasteFiles(const PasteboardBytes& uriList) {
    // The copy adds the terminating null that GLib's C string functions need and the clipboard
    // bytes may lack.
    const std::string text(reinterpret_cast<const char*>(uriList.data()), uriList.size());
    std::vector<fs::path> files;
    gchar** uris = g_uri_list_extract_uris(text.c_str());
    for (gchar** uri = uris; uri != nullptr && *uri != nullptr; ++uri) {
        if (gchar* path = g_filename_from_uri(*uri, nullptr, nullptr)) {
            files.emplace_back(path);
            g_free(path);
        }
    }
    g_strfreev(uris);
    // Also reached when the list was readable but held no local file.
    if (files.empty()) {
        logger().error("The clipboard's files could not be read");
        return;
    }
    // No cleanup callback here, unlike for a pasted image: these paths are the user's own files
    // and must stay.
    insertion_.insertMediaFiles(std::move(files), viewCentre(channel_.webView()));
}

}  // namespace tamsel::canvas
