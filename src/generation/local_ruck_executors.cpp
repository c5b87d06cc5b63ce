/*
 * Runs the two jobs that call no provider. The screenshot job asks the main thread for the page's
 * picture and waits, re-encodes it as JPEG, writes it to the job's outputs folder, and returns one
 * item that carries the same bytes as a data URL. Each step returns its failure at once, so no
 * item is returned unless its file was written. The compose job succeeds with an empty list.
 */
#include "generation/local_ruck_executors.hpp"

#include <cmath>

#include <fmt/format.h>

#include "jobs/api_exchange_capture.hpp"
#include "platform/atomic_file.hpp"
#include "platform/await_main_thread.hpp"
#include "platform/base64.hpp"
#include "platform/data_url.hpp"
#include "platform/logger.hpp"
#include "platform/media/image_utility.hpp"
#include "platform/media_types.hpp"
#include "platform/percent_encoding.hpp"
#include "platform/try.hpp"
#include "records/job_errors.hpp"
#include "records/tolm_meta.hpp"

namespace tamsel::generation {

using jobs::RuckFailure;
using jobs::RuckUICoordinator;
using jobs::SelectionSnapshotImage;
using platform::awaitMainThread;
using records::LLMError;
using records::RuckResult;
using records::Tolm;

namespace {

// Built on first use and shared afterwards; the language makes the initialisation of a local
// static safe across threads.
const platform::Logger& screenshotLogger() {
    static const platform::Logger instance{platform::Logger::defaultSubsystem(), "ScreenshotRuck"};
    return instance;
}

const platform::Logger& composeLogger() {
    static const platform::Logger instance{platform::Logger::defaultSubsystem(), "ComposeRuckExecutor"};
    return instance;
}

RuckFailure failure(const LLMError& error) {
    return jobs::describeFailure(error).errorValue();
}

struct Jpeg {
    std::string bytes;
    // The decoded picture's pixels, for a picture that came without its size.
    double width = 0;
    double height = 0;
};

// The picture as JPEG bytes; why not, when the page's picture is no decodable image.
std::expected<Jpeg, std::string> jpegOf(const SelectionSnapshotImage& image) {
    // The texts returned by this function go to the log only; the job itself fails with one
    // general message about the encoding.
    const auto components = platform::DataURLComponents::parse(image.dataURL);
    if (!components) return std::unexpected("The picture of the selection is no data URL");
    const auto bytes = platform::base64DecodeToString(components->base64Payload);
    if (!bytes) return std::unexpected("The picture of the selection is no Base64 text");
    // libvips must be initialised before its first image operation.
    platform::ensureVipsStarted();
    // The C++ binding of libvips reports errors by throwing. It also decodes lazily, so a damaged
    // picture may fail only when its pixels are needed; the encoding therefore sits inside the try
    // as well.
    try {
        const vips::VImage decoded =
            vips::VImage::new_from_source(vips::VSource::new_from_memory(bytes->data(), bytes->size()), "",
                                          vips::VImage::option()->set("fail_on", VIPS_FAIL_ON_TRUNCATED));
        // copy_memory forces the whole decode here, while the decoded bytes that the source reads
        // from are still alive. Truncated data then counts as an error instead of giving a partly
        // drawn picture.
        const auto jpeg =
            TAMSEL_TRY_OR(platform::ImageUtility::jpegData(decoded.copy_memory(), ScreenshotRuckExecutor::kJpegQuality),
                          [&](auto&& error) { return std::string(platform::message(error)); });
        return Jpeg{std::string(jpeg.begin(), jpeg.end()), static_cast<double>(decoded.width()),
                    static_cast<double>(decoded.height())};
    } catch (const vips::VError& error) {
        return std::unexpected(std::string("The picture of the selection is no image: ") + error.what());
    }
}

// A size in points as the meta writes it: whole points, the fraction cut off.
long wholePoints(std::optional<double> value, double fallback) {
    // Converting NaN or a value too large for the type to an integer is undefined, so such sizes
    // become 0, as negative ones do. The bound of 1e9 fits even a 32-bit long. For example, 812.9
    // gives 812 and -3 gives 0.
    const double points = value.value_or(fallback);
    if (!std::isfinite(points) || points < 0 || points > 1e9) return 0;
    return static_cast<long>(points);
}

}  // namespace

std::expected<std::vector<RuckResult>, RuckFailure> ScreenshotRuckExecutor::execute(const records::RuckPack& pack,
                                                                                    const records::Ruck& ruck,
                                                                                    RuckUICoordinator& coordinator,
                                                                                    std::stop_token stop) {
    // The short id names both the log lines and the file: an id beginning "3f2a9c10-" gives
    // "screenshot_3f2a9c10.jpg". Running the same job again aims at the same file.
    const std::string shortId = ruck.id.text().substr(0, 8);
    screenshotLogger().info("📸 Starting screenshot capture for ruck " + shortId);
    using Answer = std::optional<SelectionSnapshotImage>;
    const auto snapshot =
        awaitMainThread<Answer>(coordinator.selectionSnapshotQuestion(), stop, clock_, kSnapshotLimit);
    // Tested before the answer, so that a stopped job reports a cancellation and not a missing
    // picture. The stop token is not consulted after this point: once the picture is here, the job
    // runs to its end.
    if (stop.stop_requested()) {
        return std::unexpected(platform::Cancelled{});
    }
    // Two levels can be empty: the outer one when the wait brought no answer, the inner one when
    // the page answered without a picture. Both must be ruled out before the double dereference
    // below.
    if (!snapshot || !*snapshot) {
        return std::unexpected(failure(LLMError::unknown("Failed to capture selection snapshot")));
    }
    const SelectionSnapshotImage& image = **snapshot;
    // Shared by the creation of the folder and the writing of the file, so both failures carry the
    // file error's own message and code.
    const auto fileFailure = [](const platform::FileError& error) {
        return records::ErrorValue{error.message(), "Screenshot", error.code};
    };
    const auto outputs = TAMSEL_TRY_OR(pack.createOutputsDirectory(), fileFailure);
    const auto encoded = jpegOf(image);
    if (!encoded) {
        screenshotLogger().error(encoded.error());
        return std::unexpected(failure(LLMError::unknown("Failed to encode screenshot as JPEG")));
    }
    const std::string* jpeg = &encoded->bytes;
    // Labelled by what the bytes are, not by what the encoder was asked for.
    const platform::MediaType* type = platform::mediaTypeOfContent(*jpeg);
    const std::string mime(type != nullptr ? type->mimeType : "image/jpeg");
    // An unrecognised content leaves the type null but sets the MIME type to "image/jpeg", so the
    // first branch is taken and the null pointer is not dereferenced. That branch also fixes the
    // ending at "jpg", whatever ending the table lists first.
    const std::string extension = mime == "image/jpeg" ? "jpg" : std::string(type->extensions[0]);
    const std::string filename = "screenshot_" + shortId + "." + extension;
    const auto file = outputs / filename;
    TAMSEL_TRY_OR(platform::writeFileAtomically(file, *jpeg, records::RuckPack::kOutputDurability), fileFailure);
    // The size the page gave wins; the decoded pixel size only stands in for a missing side, and
    // each side is decided separately.
    const long width = wholePoints(image.width, encoded->width);
    const long height = wholePoints(image.height, encoded->height);
    screenshotLogger().info(fmt::format("📸 Saved screenshot to {}, size: {} bytes, dimensions: {}×{}", filename,
                                        jpeg->size(), width, height));

    Tolm item;
    item.id = platform::Uuid::random();
    item.kind = Tolm::Kind::image;
    // Built from the same bytes that were written, so the embedded picture and the file cannot
    // differ.
    item.dataRef = "data:" + mime + ";base64," + platform::base64Encode(*jpeg);
    item.createdBy = ruck.id;
    item.createdAt = clock_.wallNow();
    item.meta[records::metaKey::kSource] = "canvas_screenshot";
    item.meta[records::metaKey::kWidth] = std::to_string(width);
    item.meta[records::metaKey::kHeight] = std::to_string(height);
    item.meta[records::metaKey::kFilename] = filename;
    // A URL needs an absolute path, and characters such as spaces have to be escaped in it.
    item.meta[records::metaKey::kFileURL] =
        "file://" + platform::percentEncodePath(std::filesystem::absolute(file).string());
    item.meta[records::metaKey::kMime] = mime;

    // No request was sent, so the endpoint and the method are fixed labels that mark the result as
    // local.
    RuckResult result{std::move(item), file, "local://canvas", "SCREENSHOT"};
    result.extractedFrom = "selection.snapshot";
    result.promptText = "Screenshot of canvas selection";
    result.responseText = "Canvas screenshot captured successfully";
    result.request = {{"shapes", pack.shapeIDs}};
    // The byte count is that of the JPEG, not of the longer Base64 text in the item.
    result.response = nlohmann::json{{"success", true},
                                     {"bytes", jpeg->size()},
                                     {"dimensions", std::to_string(width) + "×" + std::to_string(height)}};
    return std::vector{std::move(result)};
}

std::expected<std::vector<RuckResult>, RuckFailure> ComposeRuckExecutor::execute(const records::RuckPack&,
                                                                                 const records::Ruck& ruck,
                                                                                 RuckUICoordinator&, std::stop_token) {
    composeLogger().debug("🔧 Compose RuckExecutor stub executed for ruck: " + ruck.id.text());
    // An empty list is a success: the caller sees a finished job without items, not a failure.
    return std::vector<RuckResult>{};
}

}  // namespace tamsel::generation
