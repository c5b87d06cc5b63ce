#include "workspace/item_export.hpp"

#include <glib.h>

#include <ctime>
#include <fstream>
#include <iostream>
#include <memory>

#include <fmt/format.h>

#include "platform/ascii_text.hpp"
#include "platform/atomic_file.hpp"
#include "platform/background.hpp"
#include "platform/base64.hpp"
#include "platform/cancellation.hpp"
#include "platform/data_url.hpp"
#include "platform/main_thread.hpp"
#include "platform/media_types.hpp"
#include "platform/try.hpp"
#include "records/asset_paths.hpp"
#include "records/tolm_meta.hpp"
#include "tolms/core/transport.hpp"
#include "tolms/core/url.hpp"
#include "workspace/timeline_document.hpp"
#include "workspace/url_text.hpp"

namespace tamsel::workspace {
namespace fs = std::filesystem;
using records::Tolm;

namespace {

// The path of `text` read as a URL reference (absolute or relative), percent escapes decoded;
// nothing when the text cannot be a URL (white space, control characters and the like).
std::optional<std::string> urlPath(std::string_view text) {
    if (text.empty()) return std::nullopt;
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (c <= 0x20 || c >= 0x7F || std::string_view("<>\"{}|\\^`").find(ch) != std::string_view::npos) {
            return std::nullopt;
        }
    }
    if (const auto url = tolms::URL::parse(text)) {
        return url->path();
    }
    // A relative reference (or one the URL parser refuses): its path is all before a query or fragment.
    return percentDecode(text.substr(0, text.find_first_of("?#")));
}

std::string lastPathComponent(std::string_view path) {
    while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
    const auto slash = path.rfind('/');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

std::string pathExtension(std::string_view name) {
    const auto dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0 || dot + 1 == name.size()) return {};
    return std::string(name.substr(dot + 1));
}

std::string kindExtension(const Tolm& tolm) {
    switch (tolm.kind) {
        case Tolm::Kind::text:
            return "txt";
        case Tolm::Kind::image:
            return "png";
        case Tolm::Kind::video:
            return videoFileExtension(tolm);
        default:
            return "bin";
    }
}

std::string defaultName(const Tolm& tolm) {
    switch (tolm.kind) {
        case Tolm::Kind::text:
            return "export.txt";
        case Tolm::Kind::image:
            return "image.png";
        case Tolm::Kind::video:
            return "clip." + videoFileExtension(tolm);
        default:
            return "export.bin";
    }
}

std::optional<fs::path> filePathOfURL(const std::string& text) {
    GError* error = nullptr;
    char* path = g_filename_from_uri(text.c_str(), nullptr, &error);
    if (path == nullptr) {
        g_clear_error(&error);
        return std::nullopt;
    }
    fs::path result(path);
    g_free(path);
    return result;
}

bool isFileURL(std::string_view text) {
    return platform::startsWithIgnoringAsciiCase(text, "file:");
}

[[nodiscard]] std::expected<std::string, ExportError> readWholeFile(const fs::path& file) {
    auto bytes = platform::readFile(file);
    if (!bytes) {
        const std::string name = file.empty() ? "an empty path" : file.filename().string();
        return std::unexpected(
            ExportError(ExportError::Kind::fileSystem,
                        fmt::format("Cannot read {}: {}", name, bytes.error().errorCode().message())));
    }
    return std::move(*bytes);
}

std::unexpected<ExportError> failure(ExportError::Kind kind) {
    return std::unexpected(ExportError(kind));
}

}  // namespace

std::string ExportError::message() const {
    switch (kind_) {
        case Kind::writeFailed:
            return "Write failed: " + detail_;
        case Kind::badDataURL:
            return "Invalid data URL";
        case Kind::downloadFailed:
            return "Failed to download remote asset";
        case Kind::cancelled:
            return "Export cancelled";
        case Kind::noTolms:
            return "No tolms to export";
        case Kind::fileSystem:
        case Kind::network:
        case Kind::documentPicker:
            return detail_;
    }
    return detail_;
}

std::string ExportResult::failureSummary() const {
    if (failed.empty()) return {};
    std::string list;
    for (const auto& entry : failed) {
        if (!list.empty()) list += ", ";
        list += "\"" + entry.second.message() + "\"";
    }
    return fmt::format("{} item(s) failed: [{}]", failed.size(), list);
}

std::optional<std::string> sniffVideoContainer(std::string_view bytes) {
    const platform::MediaType* type = platform::mediaTypeOfContent(bytes);
    if (type == nullptr || type->kind != platform::MediaKind::video) return std::nullopt;
    return std::string(type->extensions.front());
}

std::string videoFileExtension(const Tolm& tolm) {
    const auto metaMime = tolm.meta.find(records::metaKey::kMime);
    const auto mime = metaMime == tolm.meta.end() ? std::string() : platform::asciiLowercased(metaMime->second);
    const auto ref = platform::asciiLowercased(tolm.dataRef);
    if (mime.find("webm") != std::string::npos || ref.find("webm") != std::string::npos) return "webm";
    if (mime.find("mov") != std::string::npos || ref.find("quick") != std::string::npos) return "mov";
    if (isFileURL(tolm.dataRef)) {
        if (const auto path = filePathOfURL(tolm.dataRef)) {
            std::ifstream in(*path, std::ios::binary);
            char head[12] = {};
            if (in.read(head, sizeof(head))) {
                if (auto sniffed = sniffVideoContainer(std::string_view(head, sizeof(head)))) return *sniffed;
            }
        }
    }
    return "mp4";
}

std::string exportFilename(const Tolm& tolm) {
    if (const auto it = tolm.meta.find(records::metaKey::kFilename); it != tolm.meta.end() && !it->second.empty()) {
        const auto name = lastPathComponent(it->second);
        if (records::isPlainFileName(name)) {
            return pathExtension(name).empty() ? name + "." + kindExtension(tolm) : name;
        }
    }
    if (!tolm.dataRef.starts_with("data:")) {
        if (const auto path = urlPath(tolm.dataRef)) {
            const auto name = lastPathComponent(*path);
            if (records::isPlainFileName(name) && !pathExtension(name).empty()) return name;
        }
    }
    return defaultName(tolm);
}

std::string exportFolderTimestamp() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char text[32];
    std::strftime(text, sizeof(text), "%Y-%m-%d_%H-%M-%S", &local);
    return text;
}

std::expected<std::string, ExportError> downloadRemoteAsset(const std::string& url, std::stop_token stop) {
    auto parsed = tolms::URL::parse(url);
    if (!parsed) return std::unexpected(ExportError(ExportError::Kind::network, "Bad URL: " + url));
    tolms::URLRequest request;
    request.url = std::move(parsed);
    tolms::DefaultTransport transport;
    auto answer = TAMSEL_TRY_OR(transport.data(request, stop),
                                [&](auto&& error) { return ExportError(ExportError::Kind::network, error.message()); });
    if (!answer.response.http || !answer.response.http->succeeded()) {
        return std::unexpected(ExportError(ExportError::Kind::downloadFailed));
    }
    return std::move(answer.body);
}

std::expected<std::string, ExportError> tolmData(const Tolm& tolm, std::stop_token stop) {
    if (tolm.kind == Tolm::Kind::text) return tolm.dataRef;
    if (tolm.dataRef.starts_with("data:")) {
        const auto last = platform::lastDataURLPiece(tolm.dataRef);
        auto decoded = last ? platform::base64DecodeToString(*last) : std::nullopt;
        if (!decoded) return std::unexpected(ExportError(ExportError::Kind::badDataURL));
        return std::move(*decoded);
    }
    if (isFileURL(tolm.dataRef)) {
        const auto path = filePathOfURL(tolm.dataRef);
        if (!path) return std::unexpected(ExportError(ExportError::Kind::fileSystem, "Cannot read " + tolm.dataRef));
        return readWholeFile(*path);
    }
    if (const auto parsed = tolms::URL::parse(tolm.dataRef);
        parsed && (parsed->scheme() == "http" || parsed->scheme() == "https")) {
        return downloadRemoteAsset(tolm.dataRef, stop);
    }
    return readWholeFile(tolm.dataRef);
}

std::vector<ExportOutcome> writeTolms(const std::vector<Tolm>& tolms, const fs::path& folder, bool includeTimeline,
                                      std::stop_token stop) {
    auto target = folder;
    if (includeTimeline) {
        target = folder / ("Kivoden Export " + exportFolderTimestamp());
        std::error_code ignored;
        fs::create_directories(target, ignored);
    }
    std::vector<ExportOutcome> outcomes;
    for (std::size_t i = 0; i < tolms.size(); ++i) {
        const auto base = exportFilename(tolms[i]);
        const auto name = tolms.size() < 2 ? base : fmt::format("{}_{}", i + 1, base);
        const auto file = target / name;
        auto bytes = tolmData(tolms[i], stop);
        if (!bytes) {
            outcomes.emplace_back(std::unexpected(bytes.error()));
            continue;
        }
        // Written through a temporary, so a failed write never leaves a half file or destroys a file
        // of the same name that was there before.
        if (auto written = platform::writeFileAtomically(file, *bytes); !written) {
            outcomes.emplace_back(
                std::unexpected(ExportError(ExportError::Kind::writeFailed, written.error().message())));
            continue;
        }
        outcomes.emplace_back(file);
    }
    if (includeTimeline) {
        std::vector<std::optional<fs::path>> files;
        for (const auto& outcome : outcomes) files.push_back(outcome ? std::optional(*outcome) : std::nullopt);
        const auto config = makeTimelineConfig(tolms, files);
        const auto clips = makeTimelineClips(tolms, files, config);
        (void)platform::writeFileAtomically(target / "timeline.xml", writeTimelineXML(clips, config));
    }
    return outcomes;
}

std::expected<ExportResult, ExportError> exportToFolder(const std::vector<Tolm>& tolms, const fs::path& folder,
                                                        bool includeTimeline, std::stop_token stop) {
    if (tolms.empty()) return failure(ExportError::Kind::noTolms);
    const auto outcomes = writeTolms(tolms, folder, includeTimeline, stop);
    ExportResult result;
    for (std::size_t i = 0; i < outcomes.size(); ++i) {
        if (outcomes[i]) {
            result.written.push_back(*outcomes[i]);
        } else {
            result.failed.emplace_back(i, outcomes[i].error());
        }
    }
    if (!result.failed.empty()) std::cout << "[Export] " << result.failureSummary() << std::endl;
    if (result.written.empty()) return std::unexpected(result.failed.front().second);
    return result;
}

void exportSingleInteractive(Tolm tolm, std::shared_ptr<ExportPanels> panels, ExportCompletion done,
                             std::stop_token stop) {
    struct Loaded {
        std::expected<std::string, ExportError> bytes;
        std::string name;
    };
    // Reading the data and naming a video (which may read its first bytes) touch files and the network.
    platform::runDetached<Loaded>(
        [tolm = std::move(tolm), stop](std::stop_token quit) {
            const platform::LinkedStopSource either{stop, quit};
            return Loaded{tolmData(tolm, either.token()), exportFilename(tolm)};
        },
        [panels, done, stop](Loaded loaded) {
            if (stop.stop_requested()) return done(failure(ExportError::Kind::cancelled));
            if (!loaded.bytes) return done(std::unexpected(loaded.bytes.error()));
            auto bytes = std::make_shared<const std::string>(std::move(*loaded.bytes));
            auto shown = panels->presentSavePanel(loaded.name, [panels, done, bytes](std::optional<fs::path> file) {
                if (!file) return done(failure(ExportError::Kind::cancelled));
                // A write that fails is reported as such, never as a cancelled chooser.
                platform::runDetached<std::expected<void, platform::FileError>>(
                    [file = *file, bytes] { return platform::writeFileAtomically(file, *bytes); },
                    [done, file = *file](std::expected<void, platform::FileError> written) {
                        if (!written) {
                            return done(std::unexpected(
                                ExportError(ExportError::Kind::writeFailed, written.error().message())));
                        }
                        done(ExportResult{{file}, {}});
                    });
            });
            if (!shown) done(std::unexpected(shown.error()));
        });
}

void exportMultipleInteractive(std::vector<Tolm> tolms, std::shared_ptr<ExportPanels> panels, ExportCompletion done,
                               std::stop_token stop) {
    // A failure known at once still answers later, on the main thread, as the work would have.
    if (stop.stop_requested()) {
        return platform::MainThread::post([done] { done(failure(ExportError::Kind::cancelled)); });
    }
    auto shared = std::make_shared<const std::vector<Tolm>>(std::move(tolms));
    auto shown =
        panels->presentFolderPanel([panels, shared, done, stop](std::optional<ExportPanels::FolderChoice> choice) {
            if (!choice) return done(failure(ExportError::Kind::cancelled));
            platform::runDetached<std::expected<ExportResult, ExportError>>(
                [shared, choice = *choice, stop](std::stop_token quit) {
                    const platform::LinkedStopSource either{stop, quit};
                    return exportToFolder(*shared, choice.folder, choice.includeTimeline, either.token());
                },
                done);
        });
    if (!shown) platform::MainThread::post([done, error = shown.error()] { done(std::unexpected(error)); });
}

void exportTolms(std::vector<Tolm> tolms, ExportDestination destination, ExportCompletion done, std::stop_token stop) {
    if (tolms.empty()) return platform::MainThread::post([done] { done(failure(ExportError::Kind::noTolms)); });
    if (auto* directory = std::get_if<ExportDestination::Directory>(&destination.value)) {
        auto shared = std::make_shared<const std::vector<Tolm>>(std::move(tolms));
        return platform::runDetached<std::expected<ExportResult, ExportError>>(
            [shared, folder = directory->folder, includeTimeline = directory->includeTimeline,
             stop](std::stop_token quit) {
                const platform::LinkedStopSource either{stop, quit};
                return exportToFolder(*shared, folder, includeTimeline, either.token());
            },
            std::move(done));
    }
    auto panels = std::get<ExportDestination::Interactive>(destination.value).panels;
    if (!panels) {
        return platform::MainThread::post([done] {
            done(std::unexpected(
                ExportError(ExportError::Kind::documentPicker, "The document picker could not be presented.")));
        });
    }
    if (tolms.size() == 1) {
        return exportSingleInteractive(std::move(tolms.front()), std::move(panels), std::move(done), stop);
    }
    exportMultipleInteractive(std::move(tolms), std::move(panels), std::move(done), stop);
}

}  // namespace tamsel::workspace
