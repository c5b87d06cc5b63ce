#pragma once

// The editor's pages and zoom as the toolbar's menus drive them, and the new addresses of assets a
// save moved into files. Each page command calls its page function and applies the pages the
// editor answers to the canvas state, so that the menus show the new list at once; a command the
// page did not answer (logged by the call) changes nothing. Answers are applied as they arrive: of
// two commands in flight, the later answer wins. Main thread only.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "canvas/bridge/page_channel.hpp"
#include "canvas/model/canvas_state_model.hpp"
#include "canvas/model/snapshot_processor.hpp"
#include "records/asset_paths.hpp"

namespace tamsel::canvas {

class PageCommands {
public:
    PageCommands(PageChannel& channel, CanvasStateModel& state) : channel_(channel), state_(state) {}
    PageCommands(const PageCommands&) = delete;
    PageCommands& operator=(const PageCommands&) = delete;

    void selectCanvasPage(const std::string& id);
    // A name is sent without the white space around it (a blank one as empty text); no name lets
    // the editor pick one.
    void createCanvasPage(const std::optional<std::string>& name);
    void duplicateCanvasPage(const std::string& id);
    void deleteCanvasPage(const std::string& id);
    // The name goes as given: the caller trims it and leaves a blank one out.
    void renameCanvasPage(const std::string& id, const std::string& name);
    // `index` is the position the page takes among the pages (0 = first), not a step.
    void moveCanvasPage(const std::string& id, std::int64_t index);
    // The caller has already shown the percentage; the page's answer is not awaited.
    void setZoom(int percent);

    // Points the page's assets at their files on the asset server at `addresses`. An empty list is
    // sent too.
    void updateAssetUrls(const std::vector<CanvasSnapshotProcessor::ConvertedAsset>& assets,
                         const records::ServedAssetAddresses& addresses);

    // Told of each page the user selected; the product analytics event "canvasSelected" goes here.
    std::function<void()> canvasSelected;

private:
    template <class F>
    void run(typename F::Arguments arguments, std::function<void(const page::Pages&)> then = {});

    PageChannel& channel_;
    CanvasStateModel& state_;
};

}  // namespace tamsel::canvas
