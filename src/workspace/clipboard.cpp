#include "workspace/clipboard.hpp"

#include <sys/stat.h>

#include <nlohmann/json.hpp>

#include "platform/json.hpp"
#include "platform/logger.hpp"

namespace tamsel::workspace {

namespace fs = std::filesystem;

std::string PasteboardWritingError::message() const {
    switch (kind) {
        case Kind::encodingError: return "Encoding error: " + underlying;
        case Kind::invalidTypeIdentifier: return "Invalid type identifier";
    }
    return {};
}

TamselPasteboardItem::TamselPasteboardItem(std::string tldrawClipboardData,
                                           std::map<std::string, std::string> assetFilenames,
                                           std::string workspacePath)
    : content_{1, std::move(tldrawClipboardData), std::move(assetFilenames), std::move(workspacePath)} {}

std::expected<std::string, PasteboardWritingError> TamselPasteboardItem::loadData(std::string_view) const {
    nlohmann::ordered_json document;
    document["version"] = content_.version;
    document["tldrawClipboardData"] = content_.tldrawClipboardData;
    document["assetFilenames"] = nlohmann::ordered_json::object();
    for (const auto& [id, name] : content_.assetFilenames) {
        document["assetFilenames"][id] = name;
    }
    document["workspacePath"] = content_.workspacePath;
    auto text = platform::writeJson(document);
    if (!text) {
        return std::unexpected(PasteboardWritingError{PasteboardWritingError::Kind::encodingError,
                                                      text.error().message()});
    }
    return std::move(*text);
}

std::expected<PastedClipboard, ClipboardParseError> parsePastedClipboard(std::string_view json) {
    const auto document = platform::parseJson(json);
    if (!document) {
        return std::unexpected(ClipboardParseError{document.error().message()});
    }
    if (!document->is_object()) {
        return std::unexpected(ClipboardParseError{"The clipboard document is not a JSON object"});
    }
    const auto data = document->find("tldrawClipboardData");
    if (data == document->end() || !data->is_string()) {
        return std::unexpected(ClipboardParseError{"The clipboard document has no \"tldrawClipboardData\" text"});
    }
    PastedClipboard pasted;
    pasted.tldrawClipboardData = data->get<std::string>();
    if (const auto path = document->find("workspacePath"); path != document->end() && path->is_string()) {
        pasted.workspacePath = path->get<std::string>();
    }
    if (const auto names = document->find("assetFilenames"); names != document->end() && names->is_object()) {
        for (const auto& [id, name] : names->items()) {
            if (name.is_string()) {
                pasted.assetFilenames.emplace(id, name.get<std::string>());
            }
        }
    }
    return pasted;
}

PastedAssets copyPastedAssets(const PastedClipboard& pasted, const Workspace& current) {
    PastedAssets result;
    if (!pasted.workspacePath || fs::path(*pasted.workspacePath) == current.folderURL) {
        return result;
    }
    const fs::path sourceWorkspace(*pasted.workspacePath);
    if (!sourceWorkspace.is_absolute()) {
        for (const auto& [id, name] : pasted.assetFilenames) {
            result.refused.push_back(name);
        }
        return result;
    }
    const fs::path sourceFolder = sourceWorkspace / kAssetsFolder;
    const fs::path targetFolder = current.assetsFolder();
    (void)createFolders(targetFolder);
    for (const auto& [id, name] : pasted.assetFilenames) {
        const auto source = pathInside(sourceFolder, name);
        const auto target = pathInside(targetFolder, name);
        if (!source || !target) {
            result.refused.push_back(name);
            continue;
        }
        if (existsAt(*target)) {
            result.present.push_back(name);
            continue;
        }
        // lstat: a link in the source folder could point at any file of the user's.
        struct stat st {};
        if (::lstat(source->c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
            result.failed.push_back(name);
            continue;
        }
        auto copied = copyWithoutReplacing(*source, *target);
        if (copied) {
            result.copied.push_back(name);
        } else if (copied.error().code == EEXIST) {
            result.present.push_back(name);
        } else {
            result.failed.push_back(name);
        }
    }
    if (!result.refused.empty()) {
        static const platform::Logger logger(platform::Logger::defaultSubsystem(), "TamselClipboard");
        logger.error("Refused asset names in pasted clipboard content that are not plain file names");
    }
    return result;
}

}  // namespace tamsel::workspace
