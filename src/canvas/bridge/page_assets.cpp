/*
 * Serves four requests of the page: saving an imported asset, finding out which video assets have
 * sound, capturing a video's poster frame and copying shapes to the system clipboard. The
 * constructor connects one handler to each message. The first three hand their slow work to a
 * detached job that owns its inputs, and a guarded callback then reports to the page. Copying runs
 * entirely within its handler and matches the page's shape ids against the selection held in the
 * canvas state. The audio and poster services are cached for one assets folder and made anew when
 * the workspace's folder differs.
 */
#include "canvas/bridge/page_assets.hpp"

#include <fmt/format.h>

#include <unordered_map>

#include "canvas/model/shape_tolm.hpp"
#include "platform/background.hpp"
#include "platform/json.hpp"
#include "platform/logger.hpp"
#include "platform/percent_encoding.hpp"
#include "platform/try.hpp"
#include "platform/ui/pasteboard.hpp"
#include "platform/uuid.hpp"
#include "records/asset_paths.hpp"
#include "workspace/assets.hpp"
#include "workspace/clipboard.hpp"
#include "workspace/local_asset_server.hpp"

namespace tamsel::canvas {
namespace {

namespace ui = platform::ui;
using ui::PasteboardBytes;
using ui::UniformType;

const platform::Logger& logger() {
    static const platform::Logger instance{platform::Logger::defaultSubsystem(), "CanvasWebView.Coordinator"};
    return instance;
}

PasteboardBytes bytesOf(std::string_view text) {
    return PasteboardBytes(text.begin(), text.end());
}

// The application's clipboard record as the system clipboard asks for it.
struct ClipboardRecordWriter {
    workspace::TamselPasteboardItem item;

    static std::vector<UniformType> supportedTypes() { return {UniformType::tamselClipboard}; }
    std::vector<UniformType> writableTypes() const { return supportedTypes(); }
    // The requested type is ignored because only one type is offered.
    std::expected<PasteboardBytes, ui::PasteboardWritingError> data(const UniformType&) const {
        return bytesOf(TAMSEL_TRY(item.loadData()));
    }
};

UniformType uniformType(workspace::PasteboardType type) {
    switch (type) {
        case workspace::PasteboardType::movie:
            return UniformType::movie;
        case workspace::PasteboardType::png:
            return UniformType::png;
        case workspace::PasteboardType::audio:
            return UniformType::audio;
        case workspace::PasteboardType::utf8PlainText:
            // Leaves the switch for the shared return, which also covers a value outside the
            // enumerators. Without a default label, compilers can warn when a new enumerator has
            // no case here.
            break;
    }
    return UniformType::utf8PlainText;
}

// One copied item as the system clipboard asks for it; its bytes are read only on a paste.
struct TolmWriter {
    workspace::TolmPasteboardItem item;

    // Speaks for the class, before there is an item; writableTypes below asks the item it holds.
    static std::vector<UniformType> supportedTypes() {
        std::vector<UniformType> types;
        for (const auto type : workspace::TolmPasteboardItem::writeableTypes()) types.push_back(uniformType(type));
        return types;
    }
    std::vector<UniformType> writableTypes() const {
        std::vector<UniformType> types;
        for (const auto type : item.instanceWriteableTypes()) types.push_back(uniformType(type));
        return types;
    }
    std::expected<PasteboardBytes, ui::PasteboardWritingError> data(const UniformType&) const {
        return bytesOf(TAMSEL_TRY(item.loadData()));
    }
};

// Makes an object with a single entry: the key "kivoPosterTime" and the value 2.5 give
// {"kivoPosterTime": 2.5}.
page::AnyObject metaObject(std::string_view key, nlohmann::json value) {
    page::AnyObject object;
    object.value[std::string(key)] = std::move(value);
    return object;
}

}  // namespace

// Maps each usable asset's id to its file name, taken from the last part of its src and
// percent-decoded: id "a1" with a src ending in "/my%20clip.mp4" gives "a1" and "my clip.mp4".
// Text that does not parse, or that has no assets array, gives an empty map.
std::map<std::string, std::string> assetFilenames(std::string_view tldrawClipboardData) {
    std::map<std::string, std::string> names;
    auto parsed = platform::parseJson(tldrawClipboardData);
    if (!parsed || !parsed->is_object()) return names;
    const auto assets = parsed->find("assets");
    if (assets == parsed->end() || !assets->is_array()) return names;
    // One element that is no object discards the whole list, while an object with a missing or
    // mistyped field only loses its own entry in the loop below.
    if (!std::ranges::all_of(*assets, [](const nlohmann::json& asset) { return asset.is_object(); })) return names;
    for (const nlohmann::json& asset : *assets) {
        const auto id = asset.find("id");
        const auto props = asset.find("props");
        if (id == asset.end() || !id->is_string() || props == asset.end() || !props->is_object()) continue;
        const auto src = props->find("src");
        if (src == props->end() || !src->is_string()) continue;
        // The name travels to another workspace, where a paste copies the file of that name: only
        // a plain name of the assets folder is worth keeping.
        const std::optional<std::string> name =
            platform::percentDecode(records::lastPathComponent(src->get_ref<const std::string&>()));
        // The check needs the decoded name: "a%2Fb.png" holds no slash until it is decoded to
        // "a/b.png".
        if (!name || !records::fileInFolder("assets", *name)) continue;
        // When an id occurs twice, the later usable entry replaces the earlier one.
        names[id->get<std::string>()] = *name;
    }
    return names;
}

PageAssets::Services PageAssets::defaultServices(const std::filesystem::path& assetsFolder) {
    return {std::make_shared<AudioHydrationService>(assetsFolder),
            std::make_shared<platform::VideoPosterCaptureService>(assetsFolder)};
}

// The returned function refers to the server without owning it, so the server must outlive it.
// Whether the server runs is asked at each call, so one started later begins to give addresses
// without any new setup.
PageAssets::AssetAddress PageAssets::serverAddress(const workspace::LocalAssetServer& server) {
    return [&server](std::string_view fileName) -> std::optional<std::string> {
        if (!server.isRunning()) return std::nullopt;
        return server.assetURL(fileName);
    };
}

PageAssets::PageAssets(PageChannel& channel, PageMessages& messages, CanvasStateModel& state,
                       const workspace::LocalAssetServer& assets, WorkspaceSource workspace)
    : assetAddress(serverAddress(assets)),
      channel_(channel),
      state_(state),
      workspace_(std::move(workspace)),
      self_(this) {
    connections_.push_back(
        messages.importAssetRequested.connect([this](const page::ImportAsset& request) { importAsset(request); }));
    connections_.push_back(messages.videoAssetInventoryReceived.connect(
        [this](const page::VideoAssetInventory& inventory) { hydrateVideoAssets(inventory); }));
    connections_.push_back(messages.videoPosterRequested.connect(
        [this](const page::CaptureVideoPosterRequest& request) { capturePoster(request); }));
    connections_.push_back(
        messages.clipboardItemsCopied.connect([this](const page::ClipboardItems& items) { copyToClipboard(items); }));
}

PageAssets::~PageAssets() {
    // The handlers hold a bare pointer to this object, so a message emitted after its end would
    // reach freed memory if they stayed connected. Answers of detached jobs are covered by the
    // guard of self_ instead.
    for (sigc::connection& connection : connections_) connection.disconnect();
}

// Gives the services for the folder of the workspace open now, or nothing without a workspace.
// Handlers ask again for each request instead of keeping the result, which is how a change of
// workspace is noticed.
std::optional<PageAssets::Services> PageAssets::services() {
    const std::optional<workspace::Workspace> workspace = workspace_ ? workspace_() : std::nullopt;
    if (!workspace) return std::nullopt;
    const std::filesystem::path folder = workspace->assetsFolder();
    if (servicesFolder_ != folder) {
        // The folder is recorded only after the services exist, so if making them throws, the next
        // request tries again. A job already running holds its own shared pointer and finishes
        // with the service of the old folder.
        services_ = makeServices(folder);
        servicesFolder_ = folder;
    }
    return services_;
}

void PageAssets::importAsset(const page::ImportAsset& request) {
    // The name is only what the page is told; saveAsset does not receive it and reports its own
    // file name. A request without one gets "imported_asset_" and the first six characters of a
    // random UUID.
    const std::string name = request.name.value_or("imported_asset_" + platform::Uuid::random().text().substr(0, 6));
    logger().info("Coordinator: Decoded importAsset payload for assetId: " + request.assetId);
    const std::optional<workspace::Workspace> workspace = workspace_ ? workspace_() : std::nullopt;
    if (!workspace) {
        logger().error("Coordinator: Failed to save asset: no workspace is open");
        return;
    }
    using Saved = std::expected<workspace::SavedAsset, workspace::AssetError>;
    // A data URL may be many megabytes: decoding and writing it here would hold up the window.
    platform::runDetached<Saved>(
        [manager = workspace::WorkspaceAssetManager(*workspace), id = request.assetId, dataURL = request.dataUrl] {
            return manager.saveAsset(id, dataURL);
        },
        self_.guard([this, id = request.assetId, name](Saved saved) {
            if (!saved) {
                logger().error("Coordinator: Failed to save asset: " + saved.error().message());
                return;
            }
            // Asked for only once the file is saved, so the state of the server at that moment
            // counts, not the one when the request came. An unset assetAddress is treated like a
            // server that gives no address.
            const std::optional<std::string> url = assetAddress ? assetAddress(saved->filename) : std::nullopt;
            if (!url) {
                // The page keeps its data URL, which still shows; the file is kept for the next start.
                logger().error("Coordinator: Saved asset " + saved->filename + " but the asset server is not running");
                return;
            }
            // Both stay empty when the saved asset has no dimensions, so the page can tell an
            // unknown size from a size of zero.
            std::optional<std::int64_t> width;
            std::optional<std::int64_t> height;
            if (saved->dimensions) {
                width = saved->dimensions->first;
                height = saved->dimensions->second;
            }
            channel_.call<page::functions::KivoAssetImported>(
                {.assetId = id, .url = *url, .name = name, .width = width, .height = height});
        }));
}

void PageAssets::hydrateVideoAssets(const page::VideoAssetInventory& inventory) {
    // Returning before services() is called means an empty inventory does not create the services.
    if (inventory.assets.empty()) return;
    const std::optional<Services> services = this->services();
    if (!services || !services->audio) return;
    std::vector<AudioHydrationAsset> assets;
    assets.reserve(inventory.assets.size());
    for (const page::VideoAssetInventoryItem& item : inventory.assets) {
        // The page's own note about sound goes along with each asset, so the service can see what
        // is already known.
        assets.push_back({item.assetId, item.mimeType, item.src, item.kivoHasAudio});
    }
    using Results = std::vector<AudioHydrationResult>;
    platform::runDetached<Results>(
        [audio = services->audio, assets = std::move(assets)] { return audio->hydrate(assets); },
        self_.guard([this](Results results) {
            if (results.empty()) return;
            std::vector<page::HydrationUpdate> updates;
            updates.reserve(results.size());
            for (const AudioHydrationResult& result : results) {
                // Whether there is sound is a fact about the asset, so the update names the asset
                // and leaves the shape fields empty. capturePoster does the reverse.
                updates.push_back({.shapeId = std::nullopt,
                                   .assetId = result.assetId,
                                   .assetMeta = metaObject("kivoHasAudio", result.hasAudio),
                                   .shapeMeta = std::nullopt});
            }
            channel_.call<page::functions::KivoHydrateShapes>({.updates = std::move(updates)});
        }));
}

// Captures one frame of a video and then records its time on the shape that asked. The same time
// value goes to the capture and into the shape's metadata, so the two agree.
void PageAssets::capturePoster(const page::CaptureVideoPosterRequest& request) {
    const std::optional<Services> services = this->services();
    if (!services || !services->posters) return;
    platform::runDetached<bool>(
        [posters = services->posters, name = request.videoFilename, time = request.timeSeconds] {
            return posters->capturePosterFrame(name, time);
        },
        self_.guard([this, shapeId = request.shapeId, time = request.timeSeconds](bool written) {
            // The page hears only of a capture that succeeded; after a failure the shape keeps the
            // poster time it had.
            if (!written) return;
            channel_.call<page::functions::KivoHydrateShapes>(
                {.updates = {{.shapeId = shapeId,
                              .assetId = std::nullopt,
                              .assetMeta = std::nullopt,
                              .shapeMeta = metaObject("kivoPosterTime", time)}}});
        }));
}

void PageAssets::copyToClipboard(const page::ClipboardItems& items) {
    if (items.shapeIds.empty()) {
        logger().error("Coordinator: Empty shapeIds array in kivoAddClipboardItems");
        return;
    }
    logger().info(fmt::format("Coordinator: Processing {} clipboard item(s)", items.shapeIds.size()));
    std::map<std::string, std::string> filenames = assetFilenames(items.tldrawClipboardData);

    // Holds no copies: keys and pointers lead into the selected shapes, which must stay in place
    // until the loop below has built its items.
    std::unordered_map<std::string_view, const TldrawShape*> selected;
    for (const TldrawShape& shape : state_.selectedShapes()) selected.emplace(shape.id, &shape);
    std::vector<std::shared_ptr<const TolmWriter>> writers;
    // Items follow the order of the page's ids, not that of the selection. An id that is not
    // selected is logged and skipped, so three ids with one unknown give two items; an id listed
    // twice gives two items.
    for (const std::string& id : items.shapeIds) {
        const auto found = selected.find(id);
        if (found == selected.end()) {
            logger().error("Coordinator: Shape not found in selection: " + id);
            continue;
        }
        writers.push_back(
            std::make_shared<const TolmWriter>(TolmWriter{workspace::TolmPasteboardItem(makeTolm(*found->second))}));
    }
    // Stops before the write, so what the clipboard held stays there when none of the ids matched.
    if (writers.empty()) {
        logger().error("Coordinator: No valid items to copy");
        return;
    }

    // Copying goes on without an open workspace; the record then simply names no source folder.
    const std::optional<workspace::Workspace> workspace = workspace_ ? workspace_() : std::nullopt;
    auto record = std::make_shared<const ClipboardRecordWriter>(ClipboardRecordWriter{workspace::TamselPasteboardItem(
        items.tldrawClipboardData, std::move(filenames), workspace ? workspace->folderURL.string() : std::string())});
    // One record carries the page's whole clipboard data along with the file names, and beside it
    // goes one writer for each shape found, for programs that do not know the record's type.
    const auto written = ui::PasteboardUtility::write(std::vector{record}, writers);
    if (!written) {
        logger().error("❌ Failed to copy to clipboard: the clipboard refused the items");
        return;
    }
    logger().info(
        fmt::format("📋 Successfully copied Tamsel clipboard content and {} {} to clipboard (for external formats)",
                    writers.size(), writers.size() == 1 ? "item" : "items"));
}

}  // namespace tamsel::canvas
