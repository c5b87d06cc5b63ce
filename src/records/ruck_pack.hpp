#pragma once
// A job's folder in the workspace ("interactions/RUCK_" + interaction id) and its description in
// memory. Building it puts every input item into "inputs" under a numbered name (a text item as a
// UTF-8 text file, any other item copied from the reference it carries) with the SHA-256 of each
// written file, and collects the job's prompt and the shape ids of its inputs.
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/atomic_file.hpp"
#include "platform/secret_redactor.hpp"
#include "records/input_copier.hpp"
#include "records/preprocessing.hpp"
#include "records/ruck.hpp"
#include "records/tolm.hpp"

namespace tamsel::records {

// The digest text job folders record for inputs and outputs: "SHA256 digest: " + 64 hex digits.
std::string digestText(std::string_view bareHex);
// The digest text of a file, hashed streaming; "?" when it cannot be read.
std::string fileDigestText(const std::filesystem::path& file);

struct RuckPackError {
    enum class Kind { missingInteractionId, fileSystem, copy };
    Kind kind = Kind::fileSystem;
    std::string description;
    // The copier's error, for Kind::copy.
    std::optional<InputCopyError> copyError;
    std::string message() const { return description; }
};

// Bytes that the copies of a pack share; equal when they hold the same bytes, or both none.
struct SharedBytes {
    std::shared_ptr<const std::string> bytes;
    friend bool operator==(const SharedBytes& a, const SharedBytes& b) {
        return a.bytes == b.bytes || (a.bytes && b.bytes && *a.bytes == *b.bytes);
    }
};

struct RuckPack {
    struct Input {
        std::filesystem::path file;
        std::string kind;  // "text", or the item's kind name
        std::string shapeId;
        std::optional<std::string> assetId;
        std::optional<std::string> assetFilename;
        Uuid tolmId;
        std::string sha256;  // digest text, or "?"
        std::optional<std::string> textHash;
        std::optional<double> x;
        std::optional<double> y;
        std::optional<double> width;
        std::optional<double> height;
        std::optional<double> rotation;
        // What the pack read of the file once it was written, so that a job reads each input once:
        // the text of a text input, the bytes of any input but a video or audio clip. Those stay on
        // disk only, as they can be large and only a flow that uploads one needs its bytes; so does
        // a file that could not be read back.
        SharedBytes content;
        friend bool operator==(const Input&, const Input&) = default;

        // The file's bytes: those the pack kept, else read now.
        [[nodiscard]] std::expected<std::shared_ptr<const std::string>, platform::FileError> bytes() const;
    };
    struct Dimensions {
        double width = 0;
        double height = 0;
        friend bool operator==(const Dimensions&, const Dimensions&) = default;
    };

    std::filesystem::path dir;
    std::filesystem::path assetsDirectory;
    std::filesystem::path processedAssetsDirectory;
    std::vector<Input> inputs;
    // The texts of the text items joined with "\n ".
    std::string prompt;
    std::vector<std::string> shapeIDs;
    std::vector<PreprocessingStep> preprocessingSteps;
    std::optional<Dimensions> requestedDimensions;
    // The credential values the job sends, learned once its executor has chosen the credential
    // (copies of the pack share them). Whatever the job writes into its folder, logs or shows of a
    // provider's answer passes through them first, since an answer may quote the credential back.
    std::shared_ptr<platform::SecretRedactor> secrets = std::make_shared<platform::SecretRedactor>();

    // Creates the job folder with its "inputs" and writes the inputs one after another. The
    // workspace folder is always an allowed source of input files, besides those in `options`.
    // The first failure ends the build; files written before it stay.
    [[nodiscard]] static std::expected<RuckPack, RuckPackError> build(const Ruck& ruck, const std::vector<Tolm>& items,
                                                                      const std::filesystem::path& workspaceFolder,
                                                                      std::vector<PreprocessingStep> preprocessingSteps,
                                                                      InputCopyOptions options = {});

    // One fresh item per input, in order.
    static std::vector<Tolm> inputTolms(const std::vector<Input>& inputs);
    // "outputs" inside the job folder, created when missing.
    [[nodiscard]] std::expected<std::filesystem::path, platform::FileError> createOutputsDirectory() const;
    // How an executor writes an output into that folder: its bytes are flushed at once, its name
    // with the job folder when the final manifest is written. That flush comes after every output's
    // rename, and the journalling file systems (ext4, XFS) put earlier renames on the disk with it,
    // so a job costs three flushes: its output, its final manifest, its folder.
    static constexpr platform::Durability kOutputDurability = platform::Durability::bytesOnly;
    // ".txt", ".png", ".jpg", ".webp", ".mp4", or ".bin" for anything else.
    static std::string fileExtension(std::string_view mimeType);
    // The file name of the item's asset: from "fileURL", "filename", or a loopback or file URL in
    // `dataRef`; nothing otherwise.
    static std::optional<std::string> assetFilename(const Tolm& item);
    // "in_" + number (at least two digits) + "_" + short id of the shape id.
    static std::string inputBaseName(std::size_t number, std::string_view shapeId);
    // The name of a job's output in "outputs": prefix + the job id's first 8 characters in lower
    // case + extension ("out_img_3f2a9c1b.png").
    static std::string outputFileName(std::string_view prefix, const Uuid& ruckID, std::string_view extension);
};

// An item made from one written input: a text item holding the file's text (the one the pack kept,
// where it kept it), or a media item whose `dataRef` is the file's URL, as its meta "fileURL"; an
// unreadable file gives an empty `dataRef`. A media file is not read here.
Tolm tolmFromPackInput(const RuckPack::Input& input);

}  // namespace tamsel::records
