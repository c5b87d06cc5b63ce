/*
 * Turns media files into shapes on the canvas: keeps those whose extension names an image or a
 * video, imports them on a detached job and asks the page to build shapes from what came back.
 * insertMedia ends in insertMediaFiles, so picked files take the same path as files handed in by
 * other callers. The workspace is asked for afresh at each insertion, and its assets folder
 * travels with the job, so switching workspace meanwhile does not redirect the copies.
 */
#include "canvas/bridge/media_insertion.hpp"

#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include <fmt/format.h>

#include "platform/ascii_text.hpp"
#include "platform/background.hpp"
#include "platform/logger.hpp"
#include "platform/media_types.hpp"
#include "platform/ui/uniform_type.hpp"
#include "platform/ui/window_tracking.hpp"
#include "workspace/local_asset_server.hpp"
#include "workspace/managed_asset_importer.hpp"

namespace tamsel::canvas {
namespace fs = std::filesystem;

namespace {

const platform::Logger& logger() {
    static const platform::Logger instance{platform::Logger::defaultSubsystem(), "CanvasWebView.Coordinator"};
    return instance;
}

page::ManagedAsset pageAsset(const workspace::ManagedAssetInfo& info) {
    return page::ManagedAsset{.url = info.url,
                              .name = info.name,
                              .width = info.width,
                              .height = info.height,
                              .mimeType = info.mimeType,
                              .isVideo = info.isVideo,
                              .originalLocationPath = info.originalLocationPath};
}

}  // namespace

bool isSupportedMediaFile(const fs::path& file) {
    std::string extension = file.extension().string();
    // The standard library sees no extension in a name like ".png", so such a file is refused. The
    // check also guards substr(1) below, which throws on an empty string.
    if (extension.empty()) return false;
    // extension() keeps the dot: "photo.PNG" gives ".PNG", which is looked up as "png". The
    // contents are not read.
    const platform::MediaType* type = platform::mediaTypeForExtension(platform::asciiLowercased(extension.substr(1)));
    return type != nullptr && (type->kind == platform::MediaKind::image || type->kind == platform::MediaKind::video);
}

ViewPoint viewCentre(WebKitWebView* view) {
    if (view == nullptr) return {};
    // Dividing by 2.0 keeps the half: a view 801 wide has its centre at 400.5.
    return {.x = gtk_widget_get_width(GTK_WIDGET(view)) / 2.0, .y = gtk_widget_get_height(GTK_WIDGET(view)) / 2.0};
}

MediaInsertion::MediaInsertion(PageChannel& channel, const workspace::LocalAssetServer& assets,
                               WorkspaceSource workspace)
    : channel_(channel), assets_(assets), workspace_(std::move(workspace)) {}

platform::ui::OpenPickerOptions MediaInsertion::openPanelOptions() {
    platform::ui::OpenPickerOptions options;
    options.allowedContentTypes = {platform::ui::UniformType::image, platform::ui::UniformType::movie};
    options.canCreateDirectories = true;
    options.treatsFilePackagesAsDirectories = false;
    options.showsHiddenFiles = false;
    options.allowsMultipleSelection = true;
    options.canChooseDirectories = false;
    options.canChooseFiles = true;
    options.allowsOtherFileTypes = true;
    options.resolvesAliases = true;
    options.canResolveUbiquitousConflicts = false;
    options.canDownloadUbiquitousContents = false;
    options.isAccessoryViewDisclosed = false;
    return options;
}

void MediaInsertion::insertMedia() {
    // A picker whose chooser is still open is kept, so that presentOpenPanel can refuse the second
    // request. Otherwise a new one is made for the window the view is in now.
    if (!picker_ || !picker_->inProgress())
        picker_ = platform::ui::DocumentPicker::create(platform::ui::windowOf(GTK_WIDGET(channel_.webView())), chooser);
    auto shown =
        picker_->presentOpenPanel(openPanelOptions(), self_.guard([this](std::optional<std::vector<fs::path>> files) {
            if (!files || files->empty()) return;
            // The centre is measured when the answer arrives, so a view resized while the chooser
            // was open still gets its media in the middle.
            insertMediaFiles(std::move(*files), viewCentre(channel_.webView()));
        }));
    if (!shown) {
        logger().error(fmt::format("Failed to present media picker: {}", shown.error().message()));
        channel_.call<page::functions::TldrawInsertMedia>({});
    }
}

void MediaInsertion::insertMediaFiles(std::vector<fs::path> files, ViewPoint point,
                                      std::function<void(std::size_t)> placed) {
    const auto workspace = workspace_ ? workspace_() : std::nullopt;
    if (!workspace) {
        logger().error("Cannot insert media without a workspace");
        // Posted instead of called directly, so the callback does not run inside the caller's own
        // call, just as after an import.
        if (placed) platform::MainThread::post([placed] { placed(0); });
        return;
    }
    std::vector<fs::path> supported;
    for (fs::path& file : files) {
        if (isSupportedMediaFile(file)) {
            supported.push_back(std::move(file));
        } else {
            // Refused before anything is copied: the importer would keep a copy of a file it
            // cannot measure.
            logger().error(fmt::format("Not an image or video file, left out: {}", file.filename().string()));
        }
    }
    using Imported = std::vector<workspace::ManagedAssetInfo>;
    // The job takes the paths and the folder by value and does not touch this object, which may be
    // gone before it ends; in that case neither the page nor `placed` hears anything.
    platform::runDetached<Imported>(
        [supported = std::move(supported), assets = workspace->assetsFolder(), server = &assets_] {
            workspace::ManagedAssetImporter importer(*server);
            return importer.importDroppedFiles(supported, assets);
        },
        self_.guard([this, point, placed = std::move(placed)](Imported imported) {
            page::functions::KivoCreateShapesFromAssetUrls::Arguments arguments{
                .assets = {}, .x = point.x, .y = point.y};
            arguments.assets.reserve(imported.size());
            for (const workspace::ManagedAssetInfo& info : imported) arguments.assets.push_back(pageAsset(info));
            channel_.call<page::functions::KivoCreateShapesFromAssetUrls>(arguments);
            // Counts what the importer returned, not what was asked for: of five files with one
            // .txt, four are imported, and if three come back, `placed` hears 3. It does not wait
            // for the page's answer.
            if (placed) placed(imported.size());
        }));
}

}  // namespace tamsel::canvas
