#include "generation/local_ruck_executors.hpp"

#include "canvas/model/shape_tolm.hpp"
#include "platform/atomic_file.hpp"
#include "platform/await_main_thread.hpp"
#include "platform/base64.hpp"
#include "platform/data_url.hpp"

namespace tamsel::generation {

using jobs::RuckFailure;
using jobs::RuckUICoordinator;
using jobs::SelectionSnapshotImage;
using platform::awaitMainThread;
using records::RuckResult;
using records::Tolm;

std::expected<std::vector<RuckResult>, RuckFailure> ScreenshotRuckExecutor::execute(const records::RuckPack& pack,
                                                                                    const records::Ruck& ruck,
                                                                                    RuckUICoordinator& coordinator,
                                                                                    std::stop_token stop) {
    using Answer = std::optional<SelectionSnapshotImage>;
    const auto snapshot = awaitMainThread<Answer>(
        [&coordinator](std::function<void(Answer)> done) { coordinator.captureSelectionSnapshot(std::move(done)); },
        stop, clock_, kSnapshotLimit);
    if (stop.stop_requested()) {
        return std::unexpected(platform::Cancelled{});
    }
    if (!snapshot || !*snapshot) {
        return std::unexpected(records::ErrorValue{"No snapshot of the selection", "Screenshot", 1});
    }
    const SelectionSnapshotImage& image = **snapshot;
    const auto components = platform::DataURLComponents::parse(image.dataURL);
    const auto bytes = components ? platform::base64DecodeToString(components->base64Payload) : std::nullopt;
    if (!bytes) {
        return std::unexpected(records::ErrorValue{"The snapshot of the selection is no image", "Screenshot", 2});
    }
    auto outputs = pack.createOutputsDirectory();
    if (!outputs) {
        return std::unexpected(records::ErrorValue{outputs.error().message(), "Screenshot", outputs.error().code});
    }
    const auto file =
        *outputs / records::RuckPack::outputFileName("screenshot_", ruck.id, "." + components->fileExtension);
    if (auto written = platform::writeFileAtomically(file, *bytes); !written) {
        return std::unexpected(records::ErrorValue{written.error().message(), "Screenshot", written.error().code});
    }
    Tolm item;
    item.id = platform::Uuid::random();
    item.kind = Tolm::Kind::image;
    item.dataRef = image.dataURL;
    item.createdBy = ruck.id;
    item.createdAt = clock_.wallNow();
    if (image.width && image.height) {
        item.meta["width"] = canvas::formatMetadataNumber(*image.width);
        item.meta["height"] = canvas::formatMetadataNumber(*image.height);
    }
    return std::vector{RuckResult{std::move(item), file, "screenshot", "LOCAL"}};
}

std::expected<std::vector<RuckResult>, RuckFailure> ComposeRuckExecutor::execute(const records::RuckPack&,
                                                                                 const records::Ruck&,
                                                                                 RuckUICoordinator&, std::stop_token) {
    return std::vector<RuckResult>{};
}

}  // namespace tamsel::generation
