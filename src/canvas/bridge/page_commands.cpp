/*
 * Sends the page edits to the editor and folds the page list it answers back into the canvas
 * state. The page commands share one path, run, which converts the answer with pagesOf before
 * applying it, so the state keeps its earlier list until an answer arrives. Zoom and asset
 * addresses go straight to the channel, since their answers change nothing here.
 */
#include "canvas/bridge/page_commands.hpp"

#include <utility>

#include "canvas/bridge/page_messages.hpp"
#include "platform/logger.hpp"
#include "platform/unicode.hpp"
#include "workspace/local_asset_server.hpp"

namespace tamsel::canvas {
namespace {

namespace functions = page::functions;

const platform::Logger& logger() {
    static const platform::Logger instance{platform::Logger::defaultSubsystem(), "CanvasWebView.Coordinator"};
    return instance;
}

// Compact JSON for the log; invalid UTF-8 in a page name is replaced, where the default error
// handling would throw.
std::string describe(const page::Pages& pages) {
    return platform::jsonValueOf(pages).dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

}  // namespace

template <class F>
void PageCommands::run(typename F::Arguments arguments, std::function<void(const page::Pages&)> then) {
    // The state outlives every call: the coordinator owns both and drops answers once it is gone.
    channel_.call<F>(arguments, [this, then = std::move(then)](const page::Pages& pages) {
        // The callback runs before the new list is applied, so one that reads the canvas state,
        // canvasSelected included, still finds the earlier pages there.
        if (then) then(pages);
        state_.apply(pagesOf(pages));
    });
}

void PageCommands::selectCanvasPage(const std::string& id) {
    logger().debug("selectPage " + id);
    run<functions::TldrawSelectPage>({.pageId = id}, [this](const page::Pages& pages) {
        if (canvasSelected) {
            canvasSelected();
        } else {
            logger().debug("No analytics client for canvasSelected");
        }
        logger().debug("selectPage Result " + describe(pages));
    });
}

void PageCommands::createCanvasPage(const std::optional<std::string>& name) {
    std::optional<std::string> trimmed;
    // "  Notes " is sent as "Notes"; a missing name stays missing, which differs from an empty
    // one.
    if (name) trimmed = std::string(platform::trimmedWhitespace(*name));
    run<functions::TldrawCreatePage>({.name = std::move(trimmed)});
}

void PageCommands::duplicateCanvasPage(const std::string& id) {
    run<functions::TldrawDuplicatePage>({.pageId = id});
}

void PageCommands::deleteCanvasPage(const std::string& id) {
    run<functions::TldrawDeletePage>({.pageId = id});
}

void PageCommands::renameCanvasPage(const std::string& id, const std::string& name) {
    run<functions::TldrawRenamePage>({.pageId = id, .name = name});
}

void PageCommands::moveCanvasPage(const std::string& id, std::int64_t index) {
    run<functions::TldrawMovePage>({.pageId = id, .index = index});
}

void PageCommands::setZoom(int percent) {
    channel_.call<functions::TldrawSetZoom>({.percent = percent});
}

void PageCommands::updateAssetUrls(const std::vector<CanvasSnapshotProcessor::ConvertedAsset>& assets,
                                   const records::ServedAssetAddresses& addresses) {
    functions::KivoUpdateAssetUrls::Arguments arguments;
    // All addresses travel in one call, in the order of the assets.
    arguments.updates.reserve(assets.size());
    for (const auto& asset : assets) {
        arguments.updates.push_back({.assetId = asset.assetId, .dataUrl = addresses.ofRelative(asset.newSrc)});
    }
    channel_.call<functions::KivoUpdateAssetUrls>(arguments);
}

}  // namespace tamsel::canvas
