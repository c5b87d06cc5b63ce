#pragma once

#include <filesystem>

namespace tamsel::platform {

// The folder that holds the application's resources ("web" and "icons" among them): share/tamsel
// beside the executable's bin folder, so the build tree and an installed tree look alike.
// TAMSEL_RESOURCE_DIR overrides it.
std::filesystem::path resourceRoot();

// The walkthrough collection that a first launch installs (workspace::CollectionManager):
// "WalkthroughCanvas" in the resource folder, holding "WalkthroughCanvas.json" and the folder
// "WalkthroughAssets".
std::filesystem::path walkthroughResources();

}  // namespace tamsel::platform
