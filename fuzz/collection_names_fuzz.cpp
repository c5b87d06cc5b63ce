// How the collection list reads the names of the workspace folder's entries. Input: one name
// (the first byte says whether the entry is a folder). Any name is classified without harm; a
// slug is never empty and always UTF-8; what is shown of a UTF-8 name is UTF-8; and the file of
// a recognised collection is a file of the workspace folder itself.

#include <filesystem>
#include <string>

#include "fuzz_support.hpp"
#include "platform/logger.hpp"
#include "platform/unicode.hpp"
#include "workspace/workspace.hpp"

using namespace tamsel;
namespace fs = std::filesystem;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const platform::LogCapture quiet;
    const bool isDirectory = (data[0] & 1) != 0;
    const std::string name(fuzz::text(data + 1, size - 1));
    // A folder listing never holds these.
    if (name.empty() || name == "." || name == ".." ||
        name.find_first_of(std::string_view("/\0", 2)) != std::string::npos) {
        return 0;
    }

    const fs::path folder = fuzz::scratchFolder() / "collections";
    const workspace::Workspace workspace{folder};
    const workspace::FolderEntry entry{name, folder / name, isDirectory, std::nullopt};
    const auto info = workspace.classify(entry);

    const std::string slug = workspace::Workspace::slug(name);
    fuzz::check(!slug.empty() && platform::isValidUtf8(slug), "Workspace::slug gave an empty or broken slug");
    const std::string shown = info.displayName();
    fuzz::check(!platform::isValidUtf8(name) || platform::isValidUtf8(shown), "a UTF-8 name shown as broken text");

    if (info.isRecognizedCollection) {
        fuzz::check(platform::isValidUtf8(info.slug), "a recognised collection with a slug that is not UTF-8");
        const fs::path file = workspace.canvasFilePath(info.slug);
        fuzz::check(file.parent_path() == folder, "a collection's file outside the workspace folder");
    }
    return 0;
}
