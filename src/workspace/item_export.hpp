#pragma once

// Export writes canvas items out of the application as plain files where the user chose: one item
// through a save chooser, several into a chosen folder, optionally in a new timestamped subfolder
// together with a "timeline.xml" for video editors. It reads each item's data from wherever its data
// reference points and writes only where the user chose. Choosers run on the main thread; reading
// and writing the items runs on a worker thread.

#include <cstddef>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "records/tolm.hpp"

namespace tamsel::workspace {

class ExportError {
public:
    enum class Kind {
        writeFailed,
        badDataURL,
        downloadFailed,
        cancelled,
        noTolms,
        // Errors of the file system, of URL loading and of the document picker, passed on with their
        // own description.
        fileSystem,
        network,
        documentPicker,
    };

    ExportError(Kind kind, std::string detail = {}) : kind_(kind), detail_(std::move(detail)) {}
    Kind kind() const { return kind_; }
    std::string message() const;
    friend bool operator==(const ExportError&, const ExportError&) = default;

private:
    Kind kind_;
    std::string detail_;
};

// One item of a folder export: the file written for it, or what stopped it.
using ExportOutcome = std::expected<std::filesystem::path, ExportError>;

struct ExportResult {
    // The written files in item order.
    std::vector<std::filesystem::path> written;
    // Items that failed, by their index in the exported list, so the caller can tell the user.
    std::vector<std::pair<std::size_t, ExportError>> failed;

    // "2 item(s) failed: ["Invalid data URL", "Failed to download remote asset"]"; empty when none failed.
    std::string failureSummary() const;
};

// What the interactive export needs of a document picker. Each chooser answers once, on the main
// thread; one that cannot be shown (another chooser of the picker is open, its window is gone)
// returns the picker's error at once and answers nothing.
class ExportPanels {
public:
    struct FolderChoice {
        std::filesystem::path folder;
        bool includeTimeline = false;
    };
    using FileAnswer = std::function<void(std::optional<std::filesystem::path>)>;
    using FolderAnswer = std::function<void(std::optional<FolderChoice>)>;

    virtual ~ExportPanels() = default;
    // A save chooser proposing `name`. Answers the chosen file, or nothing when the user cancelled; it
    // writes nothing.
    [[nodiscard]] virtual std::expected<void, ExportError> presentSavePanel(const std::string& name,
                                                                            FileAnswer answer) = 0;
    // A folder chooser with the timeline check box, unchecked. Answers the folder and the check box as
    // the user left it, or nothing when the user cancelled.
    [[nodiscard]] virtual std::expected<void, ExportError> presentFolderPanel(FolderAnswer answer) = 0;
};

struct ExportDestination {
    // The user chooses the place in the panels.
    struct Interactive {
        std::shared_ptr<ExportPanels> panels;
    };
    // Write into this folder without asking.
    struct Directory {
        std::filesystem::path folder;
        bool includeTimeline = false;
    };

    static ExportDestination interactive(std::shared_ptr<ExportPanels> panels) {
        return {Interactive{std::move(panels)}};
    }
    static ExportDestination directory(std::filesystem::path folder, bool includeTimeline) {
        return {Directory{std::move(folder), includeTimeline}};
    }

    std::variant<Interactive, Directory> value;
};

using ExportCompletion = std::function<void(std::expected<ExportResult, ExportError>)>;

// Main thread. Returns at once; `done` is called exactly once, later, on the main thread. An empty list
// ends with noTolms before any chooser shows. Interactively, one item goes through the save chooser
// (its data is read first, so a broken item ends the export before the chooser shows) and several
// into a chosen folder; a cancelled chooser ends with cancelled. Several items end like
// exportToFolder: every failed item is reported, and the export fails only when none was written.
// A stop request ends the export before the next chooser with cancelled, and stops downloads.
void exportTolms(std::vector<records::Tolm> tolms, ExportDestination destination, ExportCompletion done,
                 std::stop_token stop = {});
void exportSingleInteractive(records::Tolm tolm, std::shared_ptr<ExportPanels> panels, ExportCompletion done,
                             std::stop_token stop = {});
void exportMultipleInteractive(std::vector<records::Tolm> tolms, std::shared_ptr<ExportPanels> panels,
                               ExportCompletion done, std::stop_token stop = {});

// Writes the items into `folder` (or a new "Kivoden Export <time>" subfolder with "timeline.xml"
// when `includeTimeline`). Fails with noTolms for an empty list, and with the first item's error
// when no item could be written; otherwise reports every written file and every failed item.
// Blocking; run it off the main thread.
[[nodiscard]] std::expected<ExportResult, ExportError> exportToFolder(const std::vector<records::Tolm>& tolms,
                                                                      const std::filesystem::path& folder,
                                                                      bool includeTimeline, std::stop_token stop = {});

// One outcome per item, in item order; never fails as a whole.
std::vector<ExportOutcome> writeTolms(const std::vector<records::Tolm>& tolms, const std::filesystem::path& folder,
                                      bool includeTimeline, std::stop_token stop = {});

[[nodiscard]] std::expected<std::string, ExportError> tolmData(const records::Tolm& tolm, std::stop_token stop = {});
[[nodiscard]] std::expected<std::string, ExportError> downloadRemoteAsset(const std::string& url,
                                                                          std::stop_token stop = {});

// A plain file name (never a path): names taken from metadata or URLs keep only their last
// component, and "." or ".." fall back to the kind's default name.
std::string exportFilename(const records::Tolm& tolm);
std::string videoFileExtension(const records::Tolm& tolm);
std::optional<std::string> sniffVideoContainer(std::string_view firstBytes);
std::string exportFolderTimestamp();

}  // namespace tamsel::workspace
