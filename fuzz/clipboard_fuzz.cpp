// The application's clipboard document, as another process may have put it on the clipboard: it
// is read or refused without harm, and the asset files it names are copied between two scratch
// workspaces. Its "workspacePath" is taken inside the scratch folder, so the source can be the
// prepared workspace "source" (or any path near it). Only plain files of the source's assets
// folder arrive, only in the current assets folder, and never the file a link there points at.

#include <filesystem>
#include <fstream>
#include <iterator>

#include "fuzz_support.hpp"
#include "platform/logger.hpp"
#include "workspace/clipboard.hpp"

using namespace tamsel;
namespace fs = std::filesystem;

namespace {

constexpr std::string_view kSecret = "SECRET-OUTSIDE-THE-ASSETS";

std::string contentOf(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const platform::LogCapture quiet;
    const auto pasted = workspace::parsePastedClipboard(fuzz::text(data, size));
    if (!pasted) {
        fuzz::check(!pasted.error().message.empty(), "a refusal without a message");
        return 0;
    }

    const fs::path root = fuzz::scratchFolder() / "clipboard";
    fuzz::resetFolder(root);
    fuzz::writeFile(root / "source/assets/image.png", "PNG");
    fuzz::writeFile(root / "source/assets/sub/inner.png", "INNER");
    fuzz::writeFile(root / "source/secret.txt", kSecret);
    std::error_code ignored;
    fs::create_symlink(root / "source/secret.txt", root / "source/assets/link.png", ignored);
    const workspace::Workspace current{root / "current"};
    fs::create_directories(current.folderURL);

    workspace::PastedClipboard scoped = *pasted;
    if (scoped.workspacePath) {
        scoped.workspacePath = (root / fs::path(*scoped.workspacePath).relative_path()).string();
    }
    const auto copied = workspace::copyPastedAssets(scoped, current);
    for (const auto& name : copied.copied) {
        fuzz::check(!name.empty() && name.find('/') == std::string::npos && name != "." && name != "..",
                    "a copied name that is not a plain file name");
    }

    for (const auto& entry : fs::recursive_directory_iterator(current.folderURL)) {
        if (entry.path() == current.assetsFolder()) continue;
        fuzz::check(entry.path().parent_path() == current.assetsFolder(), "a file copied outside the assets folder");
        fuzz::check(entry.is_regular_file() && !entry.is_symlink(), "something other than a plain file was copied");
        fuzz::check(contentOf(entry.path()) != kSecret, "the file behind a link was copied");
    }
    return 0;
}
