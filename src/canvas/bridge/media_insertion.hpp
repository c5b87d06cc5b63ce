#pragma once

// Media files brought onto the canvas from outside: chosen in an open chooser, dropped on the web
// view or pasted. Every file is copied into the workspace's "assets" folder first (the canvas never
// refers to a file where the user keeps it) and then placed by the page around a point of the view.
// A file that is no image or video is refused with a log line before anything is copied; copying
// and measuring run off the main thread, so a large video never holds up the window. Main thread
// only.

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "canvas/bridge/page_channel.hpp"
#include "platform/ui/document_picker.hpp"
#include "platform/weak_self.hpp"
#include "workspace/local_asset_server.hpp"
#include "workspace/workspace.hpp"

namespace tamsel::canvas {

// A point of the web view, from its top-left corner.
struct ViewPoint {
    double x = 0;
    double y = 0;
    friend bool operator==(const ViewPoint&, const ViewPoint&) = default;
};

// Whether the file's extension names an image or video type: the kinds the canvas can show.
bool isSupportedMediaFile(const std::filesystem::path& file);

// The middle of the view; the origin when there is none.
ViewPoint viewCentre(WebKitWebView* view);

class MediaInsertion {
public:
    using WorkspaceSource = std::function<std::optional<workspace::Workspace>()>;

    // Imports go through `assets`, which must outlive the insertion and the imports it started.
    MediaInsertion(PageChannel& channel, const workspace::LocalAssetServer& assets, WorkspaceSource workspace);
    MediaInsertion(const MediaInsertion&) = delete;
    MediaInsertion& operator=(const MediaInsertion&) = delete;

    // Opens the open chooser for images and videos and places what the user picks in the middle of
    // the view. A chooser that cannot be shown (another one of this part is open) opens the page's
    // own media picker instead; a cancelled one does nothing.
    void insertMedia();

    // Copies the supported files into the assets folder and asks the page to place them around
    // `point`; unsupported files are logged and left out. The page is asked also when nothing
    // could be imported. `placed`, when given, hears how many files went to the page.
    void insertMediaFiles(std::vector<std::filesystem::path> files, ViewPoint point,
                          std::function<void(std::size_t placed)> placed = {});

    // Shows the open chooser. Tests put a stand-in here.
    platform::ui::ChooserRunner chooser = platform::ui::runNativeChooser;

    // The chooser's settings: images and videos, several at once, files only.
    static platform::ui::OpenPickerOptions openPanelOptions();

private:
    PageChannel& channel_;
    const workspace::LocalAssetServer& assets_;
    WorkspaceSource workspace_;
    std::shared_ptr<platform::ui::DocumentPicker> picker_;
    // Work that answers after this part is gone is dropped.
    platform::WeakSelf<MediaInsertion> self_{this};
};

}  // namespace tamsel::canvas
