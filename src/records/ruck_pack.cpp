#include "records/ruck_pack.hpp"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <system_error>

#include <fmt/format.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "platform/ascii_text.hpp"
#include "platform/atomic_file.hpp"
#include "platform/logger.hpp"
#include "platform/media/image_utility.hpp"
#include "platform/media_types.hpp"
#include "platform/percent_encoding.hpp"
#include "platform/sha256.hpp"
#include "platform/try.hpp"
#include "platform/unicode.hpp"
#include "records/asset_paths.hpp"
#include "records/tolm_meta.hpp"

namespace tamsel::records {

namespace fs = std::filesystem;

namespace {

bool isAlphanumeric(UChar32 c) {
    return (U_GET_GC_MASK(c) & (U_GC_L_MASK | U_GC_M_MASK | U_GC_N_MASK)) != 0;
}

std::string shapeIdOf(const Tolm& item) {
    return metaValue(item, metaKey::kShapeId).value_or(item.id.text());
}

bool isReadableFile(const fs::path& file) {
    std::error_code error;
    return fs::is_regular_file(file, error) && std::ifstream(file, std::ios::binary).is_open();
}

}  // namespace

std::string digestText(std::string_view bareHex) {
    return fmt::format("SHA256 digest: {}", bareHex);
}

std::string fileDigestText(const fs::path& file) {
    const auto hex = platform::sha256FileHex(file);
    return hex ? digestText(*hex) : std::string("?");
}

std::string RuckPack::outputFileName(std::string_view prefix, const Uuid& ruckID, std::string_view extension) {
    return std::string(prefix) + platform::asciiLowercased(ruckID.text().substr(0, 8)) + std::string(extension);
}

std::string RuckPack::inputBaseName(std::size_t number, std::string_view shapeId) {
    std::size_t end = 0;
    for (int seen = 0; seen < 6 && end < shapeId.size(); ++seen) {
        UChar32 ignored = 0;
        U8_NEXT(shapeId.data(), end, shapeId.size(), ignored);
    }
    const std::string lower = platform::lowercased(shapeId.substr(0, end));
    std::string shortId;
    bool pendingSeparator = false;
    for (std::size_t index = 0; index < lower.size();) {
        const std::size_t start = index;
        UChar32 c = 0;
        U8_NEXT(lower.data(), index, lower.size(), c);
        if (c >= 0 && (isAlphanumeric(c) || c == '-' || c == '_')) {
            if (pendingSeparator && !shortId.empty()) {
                shortId += '-';
            }
            pendingSeparator = false;
            shortId.append(lower, start, index - start);
        } else {
            pendingSeparator = true;
        }
    }
    return fmt::format("in_{:02d}_{}", number, shortId);
}

std::expected<RuckPack, RuckPackError> RuckPack::build(const Ruck& ruck, const std::vector<Tolm>& items,
                                                       const fs::path& workspaceFolder,
                                                       std::vector<PreprocessingStep> preprocessingSteps,
                                                       InputCopyOptions options) {
    if (!ruck.interactionId) {
        return std::unexpected(RuckPackError{RuckPackError::Kind::missingInteractionId, "Missing interaction ID", {}});
    }
    const platform::Logger logger(platform::Logger::defaultSubsystem(), "PackBuilder");
    const std::string interaction = ruck.interactionId->text();
    const fs::path dir = workspaceFolder / "interactions" / ("RUCK_" + interaction);
    const fs::path inputsFolder = dir / "inputs";
    std::error_code error;
    fs::create_directories(inputsFolder, error);
    if (error) {
        return std::unexpected(
            RuckPackError{RuckPackError::Kind::fileSystem,
                          platform::FileError{"create folder", inputsFolder, error.value()}.message(),
                          {}});
    }
    options.allowedSourceFolders.push_back(workspaceFolder);
    options.assetsFolder = workspaceFolder / "assets";

    RuckPack pack;
    pack.dir = dir;
    pack.assetsDirectory = workspaceFolder / "assets";
    pack.processedAssetsDirectory = pack.assetsDirectory / "processed";
    pack.preprocessingSteps = std::move(preprocessingSteps);
    std::vector<std::string> texts;

    for (std::size_t index = 0; index < items.size(); ++index) {
        const Tolm& item = items[index];
        const std::string shapeId = shapeIdOf(item);
        const std::string base = inputBaseName(index + 1, shapeId);
        if (item.kind == Tolm::Kind::text) {
            texts.push_back(item.dataRef);
            const fs::path file = inputsFolder / (base + ".txt");
            // The job's copy of what it was given, remade from the canvas if a crash takes it:
            // only the outputs and the final manifest are flushed.
            TAMSEL_TRY_OR(platform::writeFileAtomically(file, item.dataRef, platform::Durability::none),
                          [](const platform::FileError& error) {
                              return RuckPackError{RuckPackError::Kind::fileSystem, error.message(), {}};
                          });
            pack.shapeIDs.push_back(shapeId);
            // The bytes just written are the text's bytes: one hash serves both digests.
            const std::string digest = digestText(platform::sha256Hex(item.dataRef));
            Input input{file, "text", shapeId, std::nullopt, std::nullopt, item.id, digest, digest};
            input.content.bytes = std::make_shared<const std::string>(item.dataRef);
            pack.inputs.push_back(std::move(input));
            logger.debug(fmt::format("[TXT] saved {}", file.filename().string()));
            continue;
        }
        const fs::path file = inputsFolder / (base + "." + inputFileExtension(item));
        const std::string reference = metaValue(item, metaKey::kFileURL).value_or(item.dataRef);
        auto copied = TAMSEL_TRY_OR(copyInputReference(reference, item.kind, file, options), [](InputCopyError error) {
            return RuckPackError{RuckPackError::Kind::copy, error.message(), std::move(error)};
        });
        pack.shapeIDs.push_back(shapeId);
        Input input{file,
                    std::string(rawValue(item.kind)),
                    shapeId,
                    metaValue(item, metaKey::kAssetId),
                    assetFilename(item),
                    item.id,
                    digestText(copied),
                    std::nullopt};
        if (item.kind != Tolm::Kind::video && item.kind != Tolm::Kind::audio) {
            if (auto bytes = platform::readFile(file)) {
                input.content.bytes = std::make_shared<const std::string>(std::move(*bytes));
            }
        }
        pack.inputs.push_back(std::move(input));
        logger.debug(fmt::format("[BIN] copied {}", file.filename().string()));
    }
    logger.info(fmt::format("📦 Pack built {}  inputs={}", interaction, pack.inputs.size()));

    for (std::size_t i = 0; i < texts.size(); ++i) {
        pack.prompt += (i == 0 ? "" : "\n ") + texts[i];
    }
    return pack;
}

std::expected<std::shared_ptr<const std::string>, platform::FileError> RuckPack::Input::bytes() const {
    if (content.bytes) {
        return content.bytes;
    }
    auto read = TAMSEL_TRY(platform::readFile(file));
    return std::make_shared<const std::string>(std::move(read));
}

std::vector<Tolm> RuckPack::inputTolms(const std::vector<Input>& inputs) {
    std::vector<Tolm> items;
    items.reserve(inputs.size());
    for (const Input& input : inputs) {
        items.push_back(tolmFromPackInput(input));
    }
    return items;
}

std::expected<fs::path, platform::FileError> RuckPack::createOutputsDirectory() const {
    const fs::path outputs = dir / "outputs";
    std::error_code error;
    fs::create_directories(outputs, error);
    if (error) {
        return std::unexpected(platform::FileError{"create folder", outputs, error.value()});
    }
    return outputs;
}

std::string RuckPack::fileExtension(std::string_view mimeType) {
    // Outputs keep their own extension only for the types the generators produce; anything else
    // is stored as opaque bytes. JPEG files are named ".jpg".
    static constexpr std::string_view kNamedTypes[] = {"text/plain", "image/png", "image/jpeg", "image/webp",
                                                       "video/mp4"};
    const auto* type = platform::mediaTypeForMimeType(mimeType);
    if (type == nullptr || std::ranges::find(kNamedTypes, type->mimeType) == std::end(kNamedTypes)) {
        return ".bin";
    }
    return type->mimeType == "image/jpeg" ? ".jpg" : "." + std::string(type->extensions.front());
}

std::optional<std::string> RuckPack::assetFilename(const Tolm& item) {
    if (const auto fileUrl = metaValue(item, metaKey::kFileURL)) {
        if (parseReference(*fileUrl)) {
            if (auto name = referenceLastPathComponent(*fileUrl)) {
                return name;
            }
        }
    }
    if (auto filename = metaValue(item, metaKey::kFilename)) {
        return filename;
    }
    if (loopbackUrlPath(item.dataRef) || item.dataRef.starts_with("file://")) {
        return referenceLastPathComponent(item.dataRef);
    }
    return std::nullopt;
}

Tolm tolmFromPackInput(const RuckPack::Input& input) {
    Tolm item;
    item.id = Uuid::random();
    item.createdAt = std::chrono::system_clock::now();
    item.meta[metaKey::kShapeId] = input.shapeId;
    item.meta[metaKey::kFileURL] = "file://" + platform::percentEncodePath(input.file.string());
    item.meta[metaKey::kFilename] = input.file.filename().string();
    if (input.assetId) {
        item.meta[metaKey::kAssetId] = *input.assetId;
    }
    if (input.assetFilename) {
        item.meta[metaKey::kAssetFilename] = *input.assetFilename;
        item.meta[metaKey::kStoredFilename] = *input.assetFilename;
    }
    if (input.kind == "text") {
        const auto content = input.bytes();
        item.kind = Tolm::Kind::text;
        item.dataRef = content ? **content : std::string();
        return item;
    }
    std::string extension = input.file.extension().string();
    if (!extension.empty()) {
        extension.erase(0, 1);
    }
    std::string mime;
    if (input.kind.starts_with("video")) {
        item.kind = Tolm::Kind::video;
        mime = platform::lowercased(extension) == "mov" ? "video/quicktime" : "video/mp4";
    } else {
        item.kind = input.kind.starts_with("audio") ? Tolm::Kind::audio : Tolm::Kind::image;
        mime = platform::ImageUtility::mimeType(extension);
    }
    item.meta[metaKey::kMime] = mime;
    // The bytes stay with the pack (or on disk): whoever sends them reads them through the file's
    // URL, and makes a text of them only where the request needs one.
    if (input.content.bytes || isReadableFile(input.file)) {
        item.dataRef = item.meta[metaKey::kFileURL];
    }
    return item;
}

}  // namespace tamsel::records
