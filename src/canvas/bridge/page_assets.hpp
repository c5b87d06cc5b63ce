#pragma once

// The page's media work that needs the native side: an asset the page holds only as a data URL is
// stored as a file of the workspace's "assets" folder and the page is told its address on the
// loopback asset server; the page's video assets are probed for a sound track; a poster frame of a
// video is captured next to it; and copied shapes go on the system clipboard, in the application's
// own clipboard record and in formats other programs read.
//
// Everything the page sends is untrusted: asset ids and file names only ever name a plain file
// inside the assets folder, and a body that cannot be stored or found is logged and answered with
// nothing. Decoding, writing and probing run off the main thread; the answers are sent from it.
// Main thread only.

#include <sigc++/connection.h>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "canvas/bridge/page_channel.hpp"
#include "canvas/bridge/page_messages.hpp"
#include "canvas/model/audio_hydration.hpp"
#include "canvas/model/canvas_state_model.hpp"
#include "platform/media/video_poster_capture.hpp"
#include "platform/weak_self.hpp"
#include "workspace/local_asset_server.hpp"
#include "workspace/workspace.hpp"

namespace tamsel::canvas {

// The file name each asset of the editor's clipboard text refers to: the last path component of
// its "src" URL, percent-decoded. Entries whose name is not one plain file name are left out, and
// so is everything of a text that is not JSON or has no "assets" array of objects.
std::map<std::string, std::string> assetFilenames(std::string_view tldrawClipboardData);

class PageAssets {
public:
    using WorkspaceSource = std::function<std::optional<workspace::Workspace>()>;

    // The services that probe and capture the files of one assets folder. They remember what they
    // answered, so one pair serves a folder for as long as it is the workspace's.
    struct Services {
        std::shared_ptr<AudioHydrationService> audio;
        std::shared_ptr<platform::VideoPosterCaptureService> posters;
    };
    using ServiceFactory = std::function<Services(const std::filesystem::path& assetsFolder)>;
    static Services defaultServices(const std::filesystem::path& assetsFolder);

    // The address of a stored asset file for the page; nothing while no server can serve it.
    using AssetAddress = std::function<std::optional<std::string>(std::string_view fileName)>;
    // The address on `server`, which must outlive the answer.
    static AssetAddress serverAddress(const workspace::LocalAssetServer& server);

    // Stored assets are addressed on `assets`, which must outlive the part.
    PageAssets(PageChannel& channel, PageMessages& messages, CanvasStateModel& state,
               const workspace::LocalAssetServer& assets, WorkspaceSource workspace);
    ~PageAssets();
    PageAssets(const PageAssets&) = delete;
    PageAssets& operator=(const PageAssets&) = delete;

    // Tests put stand-ins here.
    ServiceFactory makeServices = defaultServices;
    AssetAddress assetAddress;

private:
    void importAsset(const page::ImportAsset& request);
    void hydrateVideoAssets(const page::VideoAssetInventory& inventory);
    void capturePoster(const page::CaptureVideoPosterRequest& request);
    void copyToClipboard(const page::ClipboardItems& items);

    // The services of the current workspace's assets folder; nothing without a workspace.
    std::optional<Services> services();

    PageChannel& channel_;
    CanvasStateModel& state_;
    WorkspaceSource workspace_;
    std::optional<std::filesystem::path> servicesFolder_;
    Services services_;
    std::vector<sigc::connection> connections_;
    // Work off the main thread holds this weakly: answers that come back after this is gone are dropped.
    platform::WeakSelf<PageAssets> self_;
};

}  // namespace tamsel::canvas
