#pragma once
// Closes a job's folder. Before the provider is called, the initial manifest ("running") is
// written; afterwards `finalize` stores the request and response as JSON captures with large
// inline payloads moved out into files, writes the final manifest and tidies the folder. Every
// file is replaced atomically, so a crash at any moment leaves either the previous manifest or the
// new one.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "records/interaction_manifest.hpp"
#include "records/ruck.hpp"
#include "records/ruck_pack.hpp"
#include "records/tolm.hpp"

namespace tamsel::records {

// What an executor returns for each item it produced.
struct RuckResult {
    Tolm tolm;
    std::filesystem::path file;
    std::string endpoint;
    std::string method;
    nlohmann::json request = nlohmann::json::object();
    std::optional<nlohmann::json> response;
    std::optional<std::string> extractedFrom;
    std::optional<std::string> promptText;
    std::optional<std::string> responseText;
};

struct FinalizeError {
    std::string description;
    std::string message() const { return description; }
};

namespace RuckPackFinalizer {

// Text values at least this long (in characters) move out of the captures into blob files.
inline constexpr std::size_t kBlobThresholdCharacters = 65'536;

struct OutputEntry {
    Tolm tolm;
    std::filesystem::path file;
    std::string sha256;  // digest text, or "?"
    std::string originRuckId;
    std::optional<std::string> assetFilename;
    std::optional<std::string> extractedFrom;
    std::optional<std::string> promptText;
    std::optional<std::string> responseText;
};

// Writes the "running" manifest.
[[nodiscard]] std::expected<void, FinalizeError> writeInitialManifest(const RuckPack& pack, const Ruck& ruck);

[[nodiscard]] std::expected<void, FinalizeError> finalize(
    const RuckPack& pack, const Ruck& ruck, std::string_view endpoint, std::string_view method,
    const std::optional<nlohmann::json>& request, const std::optional<nlohmann::json>& response,
    std::string_view status, std::int64_t httpStatus, const std::vector<OutputEntry>& outputs, std::int64_t elapsedMs,
    const std::optional<std::string>& error, bool keepWorkFolders);

struct ExtractedBlobs {
    nlohmann::json value;
    std::uint64_t characters = 0;  // characters moved out
};
// Replaces every data URL and every text longer than the threshold with {"blobFile", "sha256"}
// and writes its UTF-8 bytes to `outputsDirectory`; object members extend the name prefix with
// "_" + their key, list elements keep it.
ExtractedBlobs extractBlobs(const nlohmann::json& value, const std::filesystem::path& outputsDirectory,
                            const std::string& prefix);

// The manifest entries of the pack's inputs, the same for both writers.
std::vector<InteractionManifest::Input> manifestInputs(const RuckPack& pack);

}  // namespace RuckPackFinalizer

}  // namespace tamsel::records
