/*
 * Reads, writes and copies a canvas's collection file and checks that its text can be opened as a
 * document. Each step that can fail returns early with its error mapped to a SnapshotFileError, so
 * callers see one error type whichever layer failed. On a load, readSnapshotFile yields UTF-8 text
 * without a byte order mark, which checkSnapshotText then parses and counts. On a save, the error
 * of writeSnapshotFile keeps the system's number, which whyNotWritten can turn into a sentence for
 * the person.
 */
#include "canvas/model/snapshot_files.hpp"

#include <cerrno>
#include <system_error>

#include <fmt/format.h>

#include "platform/atomic_file.hpp"
#include "platform/json.hpp"
#include "platform/json_index.hpp"
#include "platform/small_helpers.hpp"
#include "platform/try.hpp"
#include "platform/unicode.hpp"
#include "workspace/file_ops.hpp"

namespace tamsel::canvas {
namespace fs = std::filesystem;

std::string SnapshotFileError::message() const {
    // There is no default case, so a compiler that checks enum switches can point out a kind added
    // without a message.
    switch (kind_) {
        case Kind::failedToReadSnapshotFile:
            return "Failed to read snapshot file: " + detail_;
        case Kind::failedToWriteSnapshotFile:
            return "Failed to write snapshot file: " + detail_;
        case Kind::failedToDecodeSnapshot:
            return "Failed to decode snapshot: " + detail_;
        case Kind::cannotCreateBackup:
            return "Failed to create snapshot backup: " + detail_;
        case Kind::noSnapshotFileFound:
            return "No snapshot file found.";
        case Kind::failedToLoadSnapshotToCanvas:
            return "Failed to load snapshot to canvas.";
    }
    return {};
}

std::expected<std::string, SnapshotFileError> readSnapshotFile(const fs::path& file) {
    std::error_code error;
    // The link itself is examined, not its target: a link to a missing file counts as present, and
    // the read below then reports a read failure instead of "no file". The load can thus tell a
    // new collection from a broken one.
    if (!fs::exists(fs::symlink_status(file, error))) {
        // Only a plain "not there" means there is no file. Another error, such as a folder that
        // may not be searched, leaves the question open and is reported as a read failure.
        if (!error || error == std::errc::no_such_file_or_directory) {
            return std::unexpected(SnapshotFileError::noSnapshotFileFound());
        }
        return std::unexpected(SnapshotFileError::failedToReadSnapshotFile(
            fmt::format("Could not examine {}: {}", file.string(), error.message())));
    }
    auto text = TAMSEL_TRY_OR(platform::readFile(file), [&](auto&& error) {
        return SnapshotFileError::failedToReadSnapshotFile(error.message());
    });
    if (!platform::isValidUtf8(text)) {
        return std::unexpected(
            SnapshotFileError::failedToReadSnapshotFile(fmt::format("{} is not UTF-8 text", file.string())));
    }
    // Every reader after this one, the page's among them, takes the text as JSON.
    text.erase(0, text.size() - platform::withoutByteOrderMark(text).size());
    // The byte order mark is gone by now: a 10-byte text with the 3-byte mark had 10 - 7 = 3 bytes
    // erased, one without it 0.
    return text;
}

// Expects an errno value. A permission error names the folder, not the file: for "/a/b.json" it
// names "/a". The number 0, which systemError() gives when none is known, falls to the default and
// gets the system's text for no error.
std::string whyNotWritten(int code, const fs::path& file) {
    switch (code) {
        case ENOSPC:
        case EDQUOT:
            return "The disk is full";
        case EROFS:
            return "The folder is read-only";
        case EACCES:
        case EPERM:
            return "No permission to write in " + file.parent_path().string();
        default:
            return std::error_code(code, std::generic_category()).message();
    }
}

std::expected<void, SnapshotFileError> writeSnapshotFile(std::string_view text, const fs::path& file) {
    // Keeps the error number beside the message; without it the caller could not ask whyNotWritten
    // for the reason.
    const auto unwritable = [](const platform::FileError& error) {
        return SnapshotFileError::failedToWriteSnapshotFile(error.message(), error.code);
    };
    // The folder comes first, since the new file cannot be created in one that does not exist.
    TAMSEL_TRY_OR(platform::createDirectoryIfNeeded(file.parent_path()), unwritable);
    auto atomic = TAMSEL_TRY_OR(platform::AtomicFile::create(file), unwritable);
    TAMSEL_TRY_OR(atomic.write(text), unwritable);
    // The new text takes the file's place only here, so a failed commit has to be reported like a
    // failed write.
    TAMSEL_TRY_OR(atomic.commit(), unwritable);
    return {};
}

std::expected<fs::path, SnapshotFileError> copySnapshotFile(const fs::path& from, const fs::path& to) {
    TAMSEL_TRY_OR(workspace::createFolders(to.parent_path()),
                  [&](auto&& error) { return SnapshotFileError::cannotCreateBackup(error.message()); });
    // Through a temporary, so that a copy cut short never stands as a backup.
    if (auto copied = workspace::copyWithoutReplacing(from, to); !copied && copied.error().code != EEXIST) {
        return std::unexpected(SnapshotFileError::cannotCreateBackup(copied.error().message()));
    }
    // Also reached when a file already stood at the target, so success does not tell the caller
    // whether this call made the copy.
    return to;
}

namespace {

using Value = platform::JsonIndex::Value;

std::unexpected<SnapshotFileError> notASnapshot(std::string_view what) {
    return std::unexpected(SnapshotFileError::failedToDecodeSnapshot(std::string(what)));
}

// Judges the value, not how it is written: 2 and 2.0 both pass, while 2.5 is cut to 2, differs
// from the original and fails.
bool isIntegral(const Value& value) {
    if (!value.isNumber()) return false;
    const double number = value.number();
    return number == static_cast<double>(static_cast<long long>(number));
}

}  // namespace

std::expected<SnapshotSummary, SnapshotFileError> checkSnapshotText(std::string_view text) {
    // Tested before parsing, because empty text is not valid JSON and would otherwise be refused.
    if (text.empty()) return SnapshotSummary{.isEmptyDocument = true};
    const auto index = platform::JsonIndex::build(text);
    if (!index) {
        // The index gives no reason for its failure, so the text is parsed again just to get one.
        // If that parse succeeds, the JSON was well formed and the length is given as the cause.
        auto parsed = platform::parseJson(text);
        return notASnapshot(parsed ? "the text is too long" : parsed.error().message());
    }
    const Value root = index->root();
    if (!root.isObject()) return notASnapshot("the document is not a JSON object");
    // The marker counts only as the sole member and only when true. With other members beside it,
    // or set to false, the document goes on to the snapshot checks.
    if (root.size() == 1) {
        if (auto marker = root.find("kivoDenEmptyCollection"); marker && marker->isBoolean() && marker->boolean()) {
            return SnapshotSummary{.isEmptyDocument = true};
        }
    }
    // The parts are checked in a fixed order, and the first that is missing or of the wrong type
    // is the one the error names.
    const auto schema = root.find("schema");
    if (!schema || !schema->isObject()) return notASnapshot("\"schema\" is missing or not an object");
    const auto version = schema->find("schemaVersion");
    if (!version || !isIntegral(*version)) return notASnapshot("\"schema.schemaVersion\" is missing or not an integer");
    const auto sequences = schema->find("sequences");
    if (!sequences || !sequences->isObject()) return notASnapshot("\"schema.sequences\" is missing or not an object");
    const auto store = root.find("store");
    if (!store || !store->isObject()) return notASnapshot("\"store\" is missing or not an object");

    SnapshotSummary summary;
    // Holds the message for the first bad record. Once it is set the callback returns at once for
    // the remaining records, so a later one cannot overwrite it.
    std::optional<std::string> broken;
    store->forEachMember([&](const Value& key, const Value& record) {
        if (broken) return;
        // find is asked only of an object; a record that is a number or a list counts as having no
        // type name.
        const auto typeName = record.isObject() ? record.find("typeName") : std::nullopt;
        if (!typeName || !typeName->isString()) {
            broken = fmt::format("the record \"{}\" has no text \"typeName\"", key.string());
            return;
        }
        // Compared exactly: the editor writes these names in lower case only.
        if (typeName->equals("shape")) {
            // Other type names are accepted but not counted: one page, two shapes and a camera
            // record give pages 1, shapes 2, assets 0.
            ++summary.shapes;
        } else if (typeName->equals("asset")) {
            ++summary.assets;
        } else if (typeName->equals("page")) {
            ++summary.pages;
        }
    });
    // Checked before the summary is returned, so counts from a walk that was cut short do not
    // reach the caller.
    if (broken) return notASnapshot(*broken);
    return summary;
}

}  // namespace tamsel::canvas
