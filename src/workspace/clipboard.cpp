#include "workspace/clipboard.hpp"

#include <sys/stat.h>

#include <tuple>
#include <type_traits>

#include <nlohmann/json.hpp>

#include <glib.h>

#include "platform/atomic_file.hpp"
#include "platform/base64.hpp"
#include "platform/data_url.hpp"
#include "platform/json.hpp"
#include "platform/json_record.hpp"
#include "platform/logger.hpp"
#include "platform/try.hpp"
#include "tolms/core/transport.hpp"
#include "tolms/core/url.hpp"

namespace tamsel::workspace {

namespace fs = std::filesystem;

constexpr auto jsonFields(std::type_identity<TamselClipboardContent>) {
    using platform::field;
    return std::tuple{field("version", &TamselClipboardContent::version),
                      field("tldrawClipboardData", &TamselClipboardContent::tldrawClipboardData),
                      field("assetFilenames", &TamselClipboardContent::assetFilenames),
                      field("workspacePath", &TamselClipboardContent::workspacePath)};
}

TamselPasteboardItem::TamselPasteboardItem(std::string tldrawClipboardData,
                                           std::map<std::string, std::string> assetFilenames, std::string workspacePath)
    : content_{1, std::move(tldrawClipboardData), std::move(assetFilenames), std::move(workspacePath)} {}

std::expected<std::string, PasteboardWritingError> TamselPasteboardItem::loadData(std::string_view) const {
    auto text = platform::writeJson(platform::jsonOf(content_));
    if (!text) {
        return std::unexpected(
            PasteboardWritingError{PasteboardWritingError::Kind::encodingError, text.error().message()});
    }
    return std::move(*text);
}

std::expected<PastedClipboard, ClipboardParseError> parsePastedClipboard(std::string_view json) {
    const auto document =
        TAMSEL_TRY_OR(platform::parseJson(json), [&](auto&& error) { return ClipboardParseError{error.message()}; });
    if (!document.is_object()) {
        return std::unexpected(ClipboardParseError{"The clipboard document is not a JSON object"});
    }
    const auto data = document.find("tldrawClipboardData");
    if (data == document.end() || !data->is_string()) {
        return std::unexpected(ClipboardParseError{"The clipboard document has no \"tldrawClipboardData\" text"});
    }
    PastedClipboard pasted;
    pasted.tldrawClipboardData = data->get<std::string>();
    if (const auto path = document.find("workspacePath"); path != document.end() && path->is_string()) {
        pasted.workspacePath = path->get<std::string>();
    }
    if (const auto names = document.find("assetFilenames"); names != document.end() && names->is_object()) {
        for (const auto& [id, name] : names->items()) {
            if (name.is_string()) {
                pasted.assetFilenames.emplace(id, name.get<std::string>());
            }
        }
    }
    return pasted;
}

std::string_view identifier(PasteboardType type) {
    switch (type) {
        case PasteboardType::movie:
            return "public.movie";
        case PasteboardType::png:
            return "public.png";
        case PasteboardType::utf8PlainText:
            return "public.utf8-plain-text";
        case PasteboardType::audio:
            return "public.audio";
    }
    return {};
}

TolmPasteboardItem::TolmPasteboardItem(records::Tolm tolm) : tolm_(std::move(tolm)) {}

std::vector<PasteboardType> TolmPasteboardItem::instanceWriteableTypes() const {
    using Kind = records::Tolm::Kind;
    switch (tolm_.kind) {
        case Kind::image:
            return {PasteboardType::png};
        case Kind::video:
            return {PasteboardType::movie};
        case Kind::audio:
            return {PasteboardType::audio};
        case Kind::text:
        case Kind::shape:
        case Kind::composite:
            return {PasteboardType::utf8PlainText};
    }
    return {PasteboardType::utf8PlainText};
}

std::expected<std::string, PasteboardWritingError> TolmPasteboardItem::loadData() const {
    const auto encodingError = [](std::string cause) {
        return std::unexpected(PasteboardWritingError{PasteboardWritingError::Kind::encodingError, std::move(cause)});
    };
    const std::string& ref = tolm_.dataRef;
    if (tolm_.kind == records::Tolm::Kind::text) {
        return ref;
    }
    if (ref.starts_with("data:")) {
        const auto last = platform::lastDataURLPiece(ref);
        auto bytes = last ? platform::base64DecodeToString(*last) : std::nullopt;
        if (!bytes) {
            return encodingError("Invalid data URL");
        }
        return std::move(*bytes);
    }
    const auto readFile = [&](const fs::path& path) -> std::expected<std::string, PasteboardWritingError> {
        auto bytes = platform::readFile(path);
        if (!bytes) {
            return encodingError(bytes.error().message());
        }
        return std::move(*bytes);
    };
    if (const auto url = tolms::URL::parse(ref)) {
        const std::string scheme = url->scheme();
        if (scheme == "file") {
            gchar* filename = g_filename_from_uri(ref.c_str(), nullptr, nullptr);
            if (filename == nullptr) {
                return encodingError("Not a local file URL: " + ref);
            }
            const fs::path path(filename);
            g_free(filename);
            return readFile(path);
        }
        if (scheme == "http" || scheme == "https") {
            tolms::URLRequest request;
            request.url = *url;
            tolms::DefaultTransport transport(tolms::DefaultTransport::Options{std::chrono::minutes(5), 16});
            auto answer = transport.data(request, {});
            if (!answer) {
                return encodingError(answer.error().message());
            }
            const int status = answer->response.http ? answer->response.http->statusCode : 0;
            if (!tolms::isSuccessStatus(status)) {
                return encodingError("HTTP status " + std::to_string(status) + " for " + ref);
            }
            return std::move(answer->body);
        }
        return encodingError("Unsupported URL: " + ref);
    }
    return readFile(fs::path(ref));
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
