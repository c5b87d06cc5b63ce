// The last step before a canvas is saved, over snapshot text from the page. Its data URLs are
// stored by the workspace's own asset manager in a scratch workspace. A rewrite is JSON,
// converted sources point into the assets folder, and no file is written anywhere but there.

#include <filesystem>

#include "canvas/model/snapshot_processor.hpp"
#include "fuzz_support.hpp"
#include "platform/json.hpp"
#include "platform/logger.hpp"
#include "workspace/assets.hpp"

using namespace tamsel;
using canvas::CanvasSnapshotProcessor;
namespace fs = std::filesystem;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const platform::LogCapture quiet;
    const auto text = fuzz::text(data, size);
    const fs::path root = fuzz::scratchFolder() / "snapshot";
    const fs::path workspaceFolder = root / "workspace";
    fuzz::resetFolder(workspaceFolder / "assets");

    const workspace::WorkspaceAssetManager assets(workspace::Workspace{workspaceFolder});
    const CanvasSnapshotProcessor processor(
        workspaceFolder,
        [&](std::string_view filename, std::string_view dataURL) -> std::expected<std::string, std::string> {
            auto saved = assets.saveAsset(filename, dataURL);
            if (!saved) return std::unexpected(saved.error().message());
            return saved->filename;
        });

    const auto result = processor.process(text);
    if (!result) {
        fuzz::check(!result.error().message().empty(), "a refusal without a message");
    } else {
        fuzz::check(result->text == text || platform::parseJson(result->text).has_value(),
                    "a rewritten snapshot is not JSON");
        for (const auto& converted : result->convertedAssets) {
            fuzz::check(converted.newSrc.starts_with("/assets/"), "a converted source outside /assets/");
            fuzz::check(converted.filename.find('/') == std::string::npos && converted.filename != "." &&
                            converted.filename != "..",
                        "a converted asset's file name is not a plain name");
        }
    }

    // Nothing but the assets folder may appear in the workspace, and nothing beside the workspace.
    for (const auto& entry : fs::directory_iterator(root)) {
        fuzz::check(entry.path() == workspaceFolder, "a file written beside the workspace");
    }
    for (const auto& entry : fs::directory_iterator(workspaceFolder)) {
        fuzz::check(entry.path().filename() == "assets", "a file written outside the assets folder");
    }
    for (const auto& entry : fs::recursive_directory_iterator(workspaceFolder / "assets")) {
        fuzz::check(entry.is_regular_file() && entry.path().parent_path() == workspaceFolder / "assets",
                    "something other than a plain file in the assets folder");
    }
    return 0;
}
