#pragma once

// Export writes canvas items out of the application as plain files in a folder the user chose,
// optionally in a new timestamped subfolder together with a "timeline.xml" for video editors. It
// reads each item's data from wherever its data reference points and writes only into that folder.

#include <cstddef>
#include <expected>
#include <filesystem>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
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
        // Errors of the file system and of URL loading, passed on with their own description.
        fileSystem,
        network,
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

struct FolderExport {
    // The written files in item order.
    std::vector<std::filesystem::path> written;
    // Items that failed, by their index in the exported list, so the caller can tell the user.
    std::vector<std::pair<std::size_t, ExportError>> failed;
};

// Writes the items into `folder` (or a new "Kivoden Export <time>" subfolder with "timeline.xml"
// when `includeTimeline`). Fails with noTolms for an empty list, and with the first item's error
// when no item could be written; otherwise reports every written file and every failed item.
std::expected<FolderExport, ExportError> exportToFolder(const std::vector<records::Tolm>& tolms,
                                                        const std::filesystem::path& folder, bool includeTimeline,
                                                        std::stop_token stop = {});

// One outcome per item, in item order; never fails as a whole.
std::vector<ExportOutcome> writeTolms(const std::vector<records::Tolm>& tolms, const std::filesystem::path& folder,
                                      bool includeTimeline, std::stop_token stop = {});

std::expected<std::string, ExportError> tolmData(const records::Tolm& tolm, std::stop_token stop = {});
std::expected<std::string, ExportError> downloadRemoteAsset(const std::string& url, std::stop_token stop = {});

// A plain file name (never a path): names taken from metadata or URLs keep only their last
// component, and "." or ".." fall back to the kind's default name.
std::string exportFilename(const records::Tolm& tolm);
std::string videoFileExtension(const records::Tolm& tolm);
std::optional<std::string> sniffVideoContainer(std::string_view firstBytes);
std::string exportFolderTimestamp();

}  // namespace tamsel::workspace
