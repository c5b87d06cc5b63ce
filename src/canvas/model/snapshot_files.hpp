#pragma once

// The collection file of a canvas: reading, writing and copying it, the names of its backups and
// load checkpoints, and the check that a text read from it is a document the page can take. The
// save and the load of the canvas share these; each answers its value or a SnapshotFileError and
// never throws. All of them block on the disk: callers run them off the main thread.

#include <chrono>
#include <cstddef>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace tamsel::canvas {

class SnapshotFileError {
public:
    enum class Kind {
        failedToReadSnapshotFile,
        failedToWriteSnapshotFile,
        failedToDecodeSnapshot,
        cannotCreateBackup,
        noSnapshotFileFound,
        failedToLoadSnapshotToCanvas,
    };

    static SnapshotFileError failedToReadSnapshotFile(std::string detail) {
        return {Kind::failedToReadSnapshotFile, std::move(detail)};
    }
    static SnapshotFileError failedToWriteSnapshotFile(std::string detail, int systemError = 0) {
        SnapshotFileError error{Kind::failedToWriteSnapshotFile, std::move(detail)};
        error.systemError_ = systemError;
        return error;
    }
    static SnapshotFileError failedToDecodeSnapshot(std::string detail) {
        return {Kind::failedToDecodeSnapshot, std::move(detail)};
    }
    static SnapshotFileError cannotCreateBackup(std::string detail) {
        return {Kind::cannotCreateBackup, std::move(detail)};
    }
    static SnapshotFileError noSnapshotFileFound() { return {Kind::noSnapshotFileFound, {}}; }
    static SnapshotFileError failedToLoadSnapshotToCanvas() { return {Kind::failedToLoadSnapshotToCanvas, {}}; }

    Kind kind() const { return kind_; }
    // The underlying error's text, empty for the two kinds that carry none.
    const std::string& detail() const { return detail_; }
    // The system's error number behind a failed write; 0 when none is known.
    int systemError() const { return systemError_; }
    // "Failed to read snapshot file: …", "Failed to write snapshot file: …", "Failed to decode
    // snapshot: …", "Failed to create snapshot backup: …", "No snapshot file found." or "Failed to
    // load snapshot to canvas."
    std::string message() const;

private:
    SnapshotFileError(Kind kind, std::string detail) : kind_(kind), detail_(std::move(detail)) {}

    Kind kind_;
    std::string detail_;
    int systemError_ = 0;
};

// Why `file` could not be written, in the person's words, from the system's error number `code`
// ("The disk is full", "The folder is read-only", "No permission to write in …"); the system's own
// text for any other number.
[[nodiscard]] std::string whyNotWritten(int code, const std::filesystem::path& file);

// The file's text. No file at the path is noSnapshotFileFound; anything that is not a readable
// regular file holding UTF-8 is failedToReadSnapshotFile.
[[nodiscard]] std::expected<std::string, SnapshotFileError> readSnapshotFile(const std::filesystem::path& file);

// Creates the file's folder when it is missing, then replaces the file atomically: a failure at any
// point leaves the previous file as it was. Any failure is failedToWriteSnapshotFile.
[[nodiscard]] std::expected<void, SnapshotFileError> writeSnapshotFile(std::string_view text,
                                                                       const std::filesystem::path& file);

// Copies `from` to `to`, creating the folder of `to`; a file already at `to` is kept and counts as
// a copy made (two copies stamped in the same second hold the same state). Any failure, a missing
// source included, is cannotCreateBackup.
[[nodiscard]] std::expected<std::filesystem::path, SnapshotFileError> copySnapshotFile(
    const std::filesystem::path& from, const std::filesystem::path& to);

// What a collection file's text holds, as far as the load needs to know before the page sees it.
struct SnapshotSummary {
    // The empty text of a collection that has no file yet, or the marker file of a collection
    // created empty: the page opens an empty document.
    bool isEmptyDocument = false;
    std::size_t pages = 0;
    std::size_t shapes = 0;
    std::size_t assets = 0;
};

// Checks that `text` is a document the page can open: the empty text, the empty-collection marker,
// or a store snapshot (an object with the object "schema", whose "schemaVersion" is an integer and
// "sequences" an object, and the object "store", each of whose records is an object with a text
// "typeName"), and counts its pages, shapes and assets. Anything else, including text that is no
// JSON (a truncated file), is failedToDecodeSnapshot naming what is wrong.
[[nodiscard]] std::expected<SnapshotSummary, SnapshotFileError> checkSnapshotText(std::string_view text);

}  // namespace tamsel::canvas
