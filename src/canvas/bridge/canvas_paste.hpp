#pragma once

// Paste onto the canvas from the system clipboard, for what the canvas takes itself:
//
// - the application's own clipboard document: shapes copied on a canvas, pasted through the page
//   with their assets at this workspace's addresses. Content copied in another workspace brings
//   its asset files along first: every missing file is copied into a staging folder before any is
//   moved into the assets folder, so a missing source file leaves the assets folder untouched;
//   a file already there is neither copied nor replaced.
// - image bytes (a screenshot, an image copied in another program) and copied files: imported into
//   the assets folder and placed in the middle of the view, as inserted media are. A copied file
//   that is no image or video is refused with a log line.
//
// Anything else is declined, for the web view's own paste (text into the page). Reading the
// clipboard and copying files never hold up the main thread. Main thread only.

#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "canvas/bridge/media_insertion.hpp"
#include "canvas/bridge/page_channel.hpp"
#include "platform/ui/pasteboard.hpp"
#include "platform/weak_self.hpp"
#include "workspace/clipboard.hpp"
#include "workspace/local_asset_server.hpp"
#include "workspace/workspace.hpp"

namespace tamsel::canvas {

// Copies the named files (asset id → file name) from `sourceAssets` into `destinationAssets`
// through a staging folder made in `temporaryFolder` and removed afterwards. Names already in the
// destination are skipped (and logged); a name that is no plain file name, or that is not a regular
// file of the source folder, fails the whole copy before anything is moved. Blocking.
[[nodiscard]] std::expected<void, std::string> copyAssetsAcrossWorkspaces(
    const std::map<std::string, std::string>& assetFilenames, const std::filesystem::path& sourceAssets,
    const std::filesystem::path& destinationAssets, const std::filesystem::path& temporaryFolder);

// The asset updates a paste sends: one per named asset, at its address on `server`.
std::vector<page::PastedAssetUpdate> pastedAssetUpdates(const std::map<std::string, std::string>& assetFilenames,
                                                        const workspace::LocalAssetServer& server);

class CanvasPaste {
public:
    // What the paste reads of the clipboard; tests put stand-ins here.
    struct Clipboard {
        std::function<bool(const platform::ui::UniformType&)> canRead;
        std::function<void(const platform::ui::UniformType&,
                           std::function<void(std::optional<platform::ui::PasteboardBytes>)>)>
            read;
    };
    static Clipboard systemClipboard();

    // `assets` names the pasted assets' addresses; it must outlive the paste.
    CanvasPaste(PageChannel& channel, MediaInsertion& insertion, const workspace::LocalAssetServer& assets,
                MediaInsertion::WorkspaceSource workspace);
    CanvasPaste(const CanvasPaste&) = delete;
    CanvasPaste& operator=(const CanvasPaste&) = delete;

    // True when the clipboard holds something the canvas pastes itself (the rest happens later);
    // false when the web view's own paste should run. Should the application's document turn out
    // unreadable once read, `declined` runs instead, for the same fallback.
    bool paste(std::function<void()> declined = {});

    Clipboard clipboard = systemClipboard();
    // Where staging folders go; the system's temporary folder unless a test says otherwise.
    std::filesystem::path temporaryFolder = std::filesystem::temp_directory_path();

private:
    void pasteDocument(const platform::ui::PasteboardBytes& bytes, std::function<void()> declined);
    void pasteImage(const platform::ui::UniformType& type, platform::ui::PasteboardBytes bytes);
    void pasteFiles(const platform::ui::PasteboardBytes& uriList);

    PageChannel& channel_;
    MediaInsertion& insertion_;
    const workspace::LocalAssetServer& assets_;
    MediaInsertion::WorkspaceSource workspace_;
    platform::WeakSelf<CanvasPaste> self_{this};
};

}  // namespace tamsel::canvas
