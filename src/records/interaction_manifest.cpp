/*
 * Names, encodes, writes and finds the JSON manifest of a job. A write builds the complete text in
 * memory and then hands it to the atomic file writer, and either step's error reaches the caller
 * in one variant. A read goes the other way, from the id to the folder name, then through two
 * candidate file names, and reports failure only as an empty result.
 */
#include "records/interaction_manifest.hpp"

#include <fstream>
#include <iterator>

#include "platform/atomic_file.hpp"
#include "platform/dates.hpp"
#include "platform/try.hpp"

namespace tamsel::records {

using platform::JsonError;
using platform::JsonValue;
using Manifest = InteractionManifest;

std::optional<Manifest::SpatialInfo> Manifest::SpatialInfo::make(std::optional<double> x, std::optional<double> y,
                                                                 std::optional<double> width,
                                                                 std::optional<double> height,
                                                                 std::optional<double> rotation) {
    // Presence is tested, not value: x = 0 and y = 0 make a valid position, while x = 5 without y
    // gives nothing, even if a width is known.
    if (!x || !y) {
        return std::nullopt;
    }
    return SpatialInfo{*x, *y, width, height, rotation};
}

std::string manifestFileName(const Uuid& interactionId) {
    return "RuckManifest_" + interactionId.text() + ".json";
}

std::string packFolderName(const Uuid& interactionId) {
    return "RUCK_" + interactionId.text();
}

std::expected<std::string, JsonError> encodeManifest(const InteractionManifest& manifest, ManifestMemberOrder order) {
    return platform::writeJson(
        platform::jsonOf(manifest),
        {.pretty = true, .sortedKeys = order == ManifestMemberOrder::sortedKeys, .escapeSlashes = false});
}

std::string message(const ManifestWriteError& error) {
    // The generic lambda needs a message() on each alternative, so an error type added to the
    // variant without one does not compile.
    return std::visit([](const auto& e) { return e.message(); }, error);
}

std::expected<void, ManifestWriteError> writeManifest(const InteractionManifest& manifest,
                                                      const std::filesystem::path& file, ManifestMemberOrder order,
                                                      platform::Durability durability) {
    // Encoding comes first, so a manifest that cannot be encoded returns here before the file is
    // touched.
    auto bytes = TAMSEL_TRY_OR(encodeManifest(manifest, order), ManifestWriteError);
    TAMSEL_TRY_OR(platform::writeFileAtomically(file, bytes, durability), ManifestWriteError);
    return {};
}

std::optional<InteractionManifest> loadInteractionManifest(const Uuid& interactionId,
                                                           const std::filesystem::path& interactionsDirectory) {
    auto found = findManifestInFolder(interactionsDirectory / packFolderName(interactionId), interactionId);
    if (!found) {
        return std::nullopt;
    }
    return std::move(found->manifest);
}

std::optional<FoundManifest> findManifestInFolder(const std::filesystem::path& folder, const Uuid& interactionId,
                                                  ManifestLinks links) {
    for (const std::filesystem::path& candidate :
         {folder / manifestFileName(interactionId), folder / "manifest.json"}) {
        std::error_code error;
        // For a link to a regular file, status reports the target and the candidate passes, while
        // symlink_status reports the link itself and it is skipped. The error_code overloads keep
        // a missing file from throwing; its type is simply not regular.
        const auto status = links == ManifestLinks::follow ? std::filesystem::status(candidate, error)
                                                           : std::filesystem::symlink_status(candidate, error);
        if (status.type() != std::filesystem::file_type::regular) {
            continue;
        }
        const auto text = platform::readFile(candidate);
        if (!text) {
            continue;
        }
        // A file that reads but does not decode doesn't end the search, so manifest.json still
        // gets its turn after a damaged first candidate.
        if (auto manifest = decodeJsonText<InteractionManifest>(*text)) {
            return FoundManifest{candidate, std::move(*manifest)};
        }
    }
    return std::nullopt;
}

}  // namespace tamsel::records
