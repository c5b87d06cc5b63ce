/*
 * Follows a generation from its first status event to its shape on the canvas by calling functions
 * of the page. Events are posted to the main thread, where each kind is turned into a placeholder
 * action. A finished result first removes its placeholder, and the bounds that come back decide
 * where the text, image or video goes. Media is placed by URL from an imported copy when its file
 * is found and the asset server runs, else inline as base64. What cannot be placed goes to the
 * pending store with the collection and page noted in inProgress_, so that entry must outlive the
 * attempt.
 */
#include "canvas/bridge/generation_presenter.hpp"

#include <glib.h>

#include <algorithm>
#include <cmath>
#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "canvas/model/selection_context.hpp"
#include "jobs/image_parts.hpp"
#include "platform/atomic_file.hpp"
#include "platform/background.hpp"
#include "platform/base64.hpp"
#include "platform/data_url.hpp"
#include "platform/enum_text.hpp"
#include "platform/main_thread.hpp"
#include "platform/media/image_utility.hpp"
#include "platform/overloaded.hpp"
#include "platform/try.hpp"
#include "platform/unicode.hpp"
#include "records/asset_paths.hpp"
#include "records/interaction_manifest.hpp"
#include "records/ruck_pack.hpp"
#include "records/tolm_meta.hpp"
#include "workspace/local_asset_server.hpp"
#include "workspace/managed_asset_importer.hpp"

namespace tamsel::canvas {
namespace fs = std::filesystem;
namespace functions = page::functions;
using platform::Uuid;
using records::GenerationContext;
using records::GenerationEvent;
using records::Tolm;

namespace {

// Used twice on both axes: as the gap between the anchor and the first placeholder, and as the
// shift from one placeholder to the next.
constexpr double kCascadeStep = 50;
// The anchor when neither the job's own context nor the live selection has a geometry.
constexpr double kFallbackAnchorX = 200;
constexpr double kFallbackAnchorY = 100;
constexpr guint kElapsedTickMilliseconds = 1000;

// NaN and both infinities fail the test as well as zero and negatives, so a value that passes can
// be used as a divisor.
bool isFinitePositive(double value) {
    return std::isfinite(value) && value > 0;
}

// `file` is a regular file inside `folder` once both are resolved (links and ".." followed).
bool isRegularFileInside(const fs::path& file, const fs::path& folder) {
    // The error_code overloads keep file system failures from throwing; a file or folder that
    // cannot be examined or resolved simply counts as not inside.
    std::error_code error;
    if (!fs::is_regular_file(file, error)) return false;
    const fs::path resolved = fs::canonical(file, error);
    if (error) return false;
    const fs::path root = fs::canonical(folder, error);
    if (error) return false;
    // Paths are compared component by component, not by characters, so "/work/ab/x.png" is not
    // inside "/work/a". For root "/work/a" and file "/work/a/out/x.png" the root is used up and
    // fileAt stands at "out". The second condition asks for at least one component below the root.
    const auto [rootEnd, fileAt] = std::mismatch(root.begin(), root.end(), resolved.begin(), resolved.end());
    return rootEnd == root.end() && fileAt != resolved.end();
}

// Provider names are ASCII: "openAI" becomes "OPENAI".
std::string asciiUppercased(std::string_view text) {
    std::string result(text);
    for (char& c : result) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return result;
}

// "generated_" + the first six characters of the id + the kind's extension.
std::string generatedName(const Uuid& interactionId, bool isVideo) {
    return "generated_" + interactionId.text().substr(0, 6) + (isVideo ? ".mp4" : ".png");
}

void eraseAll(std::string& text, std::string_view piece) {
    // The search resumes at the place of the erasure, because the following text has moved there;
    // pieces standing back to back are thus both removed. The piece must not be empty, or find
    // would match at the same place forever.
    for (auto at = text.find(piece); at != std::string::npos; at = text.find(piece, at)) text.erase(at, piece.size());
}

// The media's own size: an image's from its pixels when the data holds them, else the meta
// "width" and "height", else the placeholder's.
std::pair<double, double> originalSize(const Tolm& tolm, const page::PlaceholderBounds& bounds) {
    if (tolm.kind == Tolm::Kind::image) {
        std::string payload;
        // A dataRef that is no data URL is tried as bare base64. If it does not decode, or the
        // bytes give no usable pixel size, control falls through to the metadata below.
        if (auto parts = platform::DataURLComponents::parse(tolm.dataRef)) {
            payload = std::move(parts->base64Payload);
        } else {
            payload = tolm.dataRef;
        }
        if (auto bytes = platform::base64Decode(payload)) {
            if (auto size = platform::ImageUtility::pixelSize(std::span<const std::byte>(*bytes));
                size && isFinitePositive(size->width) && isFinitePositive(size->height)) {
                return {size->width, size->height};
            }
        }
    }
    // Width and height fall back separately. Neither is checked here: fitIntoPlaceholder refuses
    // sizes that are zero, negative or not finite.
    return {records::metaKey::width(tolm.meta).value_or(bounds.width),
            records::metaKey::height(tolm.meta).value_or(bounds.height)};
}

// Builds the data URL that carries the media inside the page call itself, for when no asset URL
// can be used. The dataRef may come with or without a data URL prefix; either way the result has
// one.
page::AssetSource inlineSource(const Tolm& tolm) {
    if (tolm.kind == Tolm::Kind::video) {
        std::string data = tolm.dataRef;
        // Removing the prefix before adding it again makes "AAAA" and "data:video/mp4;base64,AAAA"
        // end up as the same source.
        eraseAll(data, "data:video/mp4;base64,");
        return {
            .type = page::AssetSourceType::dataUrl, .src = "data:video/mp4;base64," + data, .mimeType = "video/mp4"};
    }
    // An image that names its own MIME type keeps it, so a JPEG stays a JPEG; only a dataRef that
    // does not parse is labelled as PNG below.
    if (auto parts = platform::DataURLComponents::parse(tolm.dataRef)) {
        return {.type = page::AssetSourceType::dataUrl,
                .src = "data:" + parts->mimeType + ";base64," + parts->base64Payload,
                .mimeType = parts->mimeType};
    }
    std::string data = tolm.dataRef;
    eraseAll(data, "data:image/png;base64,");
    return {.type = page::AssetSourceType::dataUrl, .src = "data:image/png;base64," + data, .mimeType = "image/png"};
}

// Images and videos are placed alike, filling the placeholder's frame in its parent; only the page
// function differs.
template <typename Done>
void createMediaShape(PageChannel& channel, bool isVideo, page::AssetSource source, std::string name,
                      const FittedFrame& frame, const Uuid& interactionId, const page::PlaceholderBounds& bounds,
                      Done done) {
    // The source, name and callback are moved into whichever call is made, so exactly one of the
    // two branches may run. The callback gets the page's answer, which is either a shape id or an
    // error.
    if (isVideo) {
        channel.evaluate<functions::KivoCreateTldrawVideoShape>({.source = std::move(source),
                                                                 .name = std::move(name),
                                                                 .x = frame.x,
                                                                 .y = frame.y,
                                                                 .width = frame.width,
                                                                 .height = frame.height,
                                                                 .interactionId = interactionId,
                                                                 .placeholderSized = true,
                                                                 .parentId = bounds.parentId,
                                                                 .pageId = bounds.pageId},
                                                                std::move(done));
        return;
    }
    channel.evaluate<functions::KivoCreateTldrawImageShape>({.source = std::move(source),
                                                             .name = std::move(name),
                                                             .x = frame.x,
                                                             .y = frame.y,
                                                             .width = frame.width,
                                                             .height = frame.height,
                                                             .interactionId = interactionId,
                                                             .isPlaceholder = false,
                                                             .placeholderSized = true,
                                                             .parentId = bounds.parentId,
                                                             .pageId = bounds.pageId},
                                                            std::move(done));
}

}  // namespace

// Scales the media by the smaller of the two ratios, so that it keeps its proportions and fits
// both ways, then centres it. For 1920×1080 in a 400×400 placeholder at (100, 50) the ratios are
// about 0.208 and 0.370; the first wins, giving 400×225 at (100, 137.5). Small media is enlarged
// in the same way, as the scale has no upper limit.
std::optional<FittedFrame> fitIntoPlaceholder(double originalWidth, double originalHeight,
                                              const page::PlaceholderBounds& placeholder) {
    if (!isFinitePositive(originalWidth) || !isFinitePositive(originalHeight) || !isFinitePositive(placeholder.width) ||
        !isFinitePositive(placeholder.height) || !std::isfinite(placeholder.x) || !std::isfinite(placeholder.y)) {
        return std::nullopt;
    }
    const double widthScale = placeholder.width / originalWidth;
    const double heightScale = placeholder.height / originalHeight;
    const double scale = heightScale < widthScale ? heightScale : widthScale;
    FittedFrame frame;
    frame.width = originalWidth * scale;
    frame.height = originalHeight * scale;
    frame.x = placeholder.x + (placeholder.width - frame.width) * 0.5;
    frame.y = placeholder.y + (placeholder.height - frame.height) * 0.5;
    // Finite input can still overflow: original sides of 1e-307 in a placeholder of 400 make the
    // scale infinite. Such a frame must not reach the page, so the result is checked again.
    if (!std::isfinite(frame.width) || !std::isfinite(frame.height) || !std::isfinite(frame.x) ||
        !std::isfinite(frame.y) || frame.width <= 0 || frame.height <= 0) {
        return std::nullopt;
    }
    return frame;
}

// Tries the file URL in the metadata, then the dataRef, then the file name within the
// interaction's outputs folder, and returns the first that resolves to a regular file inside the
// workspace. A candidate that fails only passes the turn to the next. Without a workspace there is
// nothing to be inside of, so nothing is found.
std::optional<fs::path> locateGeneratedFile(const Tolm& tolm, const Uuid& interactionId,
                                            const std::optional<fs::path>& workspaceFolder) {
    if (!workspaceFolder) return std::nullopt;
    auto inside = [&](const fs::path& file) { return isRegularFileInside(file, *workspaceFolder); };
    auto plainPath = [](const std::string& text) -> std::optional<fs::path> {
        // Only absolute paths are taken, since a relative one would depend on the current
        // directory. A NUL character would end the path early in system calls, so the file checked
        // would not be the one named.
        if (text.empty() || text.front() != '/' || text.find('\0') != std::string::npos) return std::nullopt;
        return fs::path(text);
    };
    if (const auto fileURL = metaValue(tolm, records::metaKey::kFileURL)) {
        if (auto path = jobs::localFilePath(*fileURL)) {
            // A path that is outside the workspace is not tried again as plain text: the else
            // belongs to the parse, not to this test. Text that begins with "file:" but gives no
            // path is left alone too.
            if (inside(*path)) return path;
        } else if (!fileURL->starts_with("file:")) {
            if (auto path = plainPath(*fileURL); path && inside(*path)) return path;
        }
    }
    if (auto path = jobs::localFilePath(tolm.dataRef); path && inside(*path)) return path;
    if (const auto name = metaValue(tolm, records::metaKey::kFilename)) {
        // Only a plain name: the outputs folder is where the job put it.
        if (records::isPlainFileName(*name)) {
            const fs::path file = *workspaceFolder / workspace::kInteractionsFolder /
                                  records::packFolderName(interactionId) / "outputs" / *name;
            if (inside(file)) return file;
        }
    }
    return std::nullopt;
}

// Returns the text unchanged when it fits the limit, else its beginning under a notice that says
// where the rest is or why it was not kept. The limit counts code points while the notice counts
// graphemes, so the number shown can be lower than the limit: a letter with a combining accent is
// two code points but one grapheme. The notice comes on top of the limit.
std::string textShapeText(std::string_view text, const std::expected<fs::path, std::string>& wholeText) {
    const std::string_view beginning = platform::leadingCodePoints(text, kTextShapeCharacterLimit);
    // The beginning is a prefix of the text, so equal byte sizes mean that nothing was cut off.
    if (beginning.size() == text.size()) return std::string(text);
    const std::string where = wholeText ? fmt::format("The whole text is in {}.", wholeText->string())
                                        : fmt::format("The whole text could not be kept: {}", wholeText.error());
    // Said first, where the person starts reading, rather than after a hundred thousand characters.
    return fmt::format("[This shape holds the first {} of the text's {} characters. {}]\n\n{}",
                       platform::graphemeCount(beginning), platform::graphemeCount(text), where, beginning);
}

// Makes sure the full text exists as a file in the interaction's outputs folder and returns its
// path. A file that already holds exactly this text is reused, so repeated calls for the same text
// do not pile up copies; otherwise the text is written under a free name.
std::expected<fs::path, platform::FileError> keepWholeText(const Tolm& tolm, const Uuid& interactionId,
                                                           const fs::path& workspaceFolder) {
    const std::string& text = tolm.dataRef;
    const fs::path outputs =
        workspaceFolder / workspace::kInteractionsFolder / records::packFolderName(interactionId) / "outputs";
    std::error_code error;
    // The job's own copy, when it kept one; only its own files count, not links to others.
    for (const auto& entry : fs::directory_iterator(outputs, error)) {
        std::error_code ignored;
        // The size is compared before the content, so only files of exactly the right length are
        // read. The status is that of the entry itself, which leaves out a link even if its target
        // is a regular file.
        if (!fs::is_regular_file(entry.symlink_status(ignored)) || entry.file_size(ignored) != text.size()) continue;
        if (const auto bytes = platform::readFile(entry.path()); bytes && *bytes == text) return entry.path();
    }
    error.clear();
    fs::create_directories(outputs, error);
    if (error) return std::unexpected(platform::FileError{"create folder", outputs, error.value()});
    const auto named = metaValue(tolm, records::metaKey::kFilename);
    // The name in the metadata is joined to the outputs folder only if it is a plain file name;
    // anything else could lead out of that folder, so a name made from the interaction id replaces
    // it.
    const fs::path name = named && records::isPlainFileName(*named)
                              ? fs::path(*named)
                              : fs::path(records::RuckPack::outputFileName("out_text_", interactionId, ".txt"));
    fs::path file = outputs / name;
    // The numbering keeps a file with other content from being overwritten: if "notes.txt" is
    // taken, "notes_2.txt" is tried, then "notes_3.txt". Asking for the status of the link itself
    // makes a link with no target count as taken too.
    for (int number = 2; fs::exists(fs::symlink_status(file, error)); ++number) {
        file = outputs / fmt::format("{}_{}{}", name.stem().string(), number, name.extension().string());
    }
    TAMSEL_TRY(platform::writeFileAtomically(file, text, records::RuckPack::kOutputDurability));
    return file;
}

std::string preparingText(records::Ruck::OutputKind kind) {
    return fmt::format("Preparing {} generation...", platform::rawValue(kind));
}

GenerationPresenter::GenerationPresenter(PageChannel& channel, workspace::LocalAssetServer& assets,
                                         records::InProgressRuckTracker& inProgress, WorkspaceSource workspace,
                                         ProvenanceRecorder recordProvenance)
    : logger_(platform::Logger::defaultSubsystem(), "CanvasWebView.Coordinator"),
      channel_(channel),
      assets_(assets),
      workspace_(std::move(workspace)),
      recordProvenance_(std::move(recordProvenance)),
      inProgress_(inProgress),
      self_(this) {
    // Comes after the initialisers because the subscriptions made here are wrapped by self_. The
    // argument is passed by value, so the member is copied before observe assigns to it.
    observe(notifier_);
}

GenerationPresenter::~GenerationPresenter() {
    // Calls still running in other threads finish before the subscriptions let go.
    statusSubscription_.reset();
    elapsedSubscription_.reset();
    // Events already posted may still wait in the main thread's queue, and page calls may still be
    // unanswered. Their callbacks capture this object but are wrapped by self_, so the guard is
    // ended while the members are still alive.
    self_.end();
    // The timer holds a plain pointer to this object with no guard around it, so it has to be
    // removed before the object goes.
    stopTicking();
}

// Switches to another notifier. The old subscriptions are released first, while the notifier they
// came from is still held, so events of two notifiers are not mixed.
void GenerationPresenter::observe(records::GenerationStatusNotifier notifier) {
    statusSubscription_.reset();
    elapsedSubscription_.reset();
    notifier_ = std::move(notifier);
    // Each event goes to the main thread on its own; the main thread runs them in send order.
    statusSubscription_ =
        notifier_.statusEvents().subscribe([handle = self_.guard([this](const records::GenerationStatusEvent& event) {
            handleStatusEvent(event);
        })](const records::GenerationStatusEvent& event) {
            platform::MainThread::post([handle, event] mutable { handle(event); });
        });
    elapsedSubscription_ =
        notifier_.elapsedTimeEvents().subscribe([handle = self_.guard([this](const records::ElapsedTime& elapsed) {
            receiveElapsedTime(elapsed);
        })](const records::ElapsedTime& elapsed) {
            platform::MainThread::post([handle, elapsed] mutable { handle(elapsed); });
        });
}

// Turns each kind of event into one placeholder action. The three that end a generation first drop
// its waiting elapsed time, so that the next tick does not send it to a placeholder that is
// finished or gone. The generic case comes into play only for kinds without a handler of their own
// and shows their message as the status.
void GenerationPresenter::handleStatusEvent(const records::GenerationStatusEvent& event) {
    const GenerationContext& context = event.context;
    std::visit(platform::Overloaded{
                   [&](const GenerationEvent::PreparingGeneration& preparing) {
                       showGenerationPlaceholder(context, preparing.expectedWidth, preparing.expectedHeight);
                   },
                   [&](const GenerationEvent::GenerationComplete& complete) {
                       forgetElapsedTime(context.interactionId);
                       handleGenerationComplete(complete.tolm, context);
                   },
                   [&](const GenerationEvent::GenerationFailed& failed) {
                       forgetElapsedTime(context.interactionId);
                       showPlaceholderError(context, event.message, failed.error.offersRetry());
                   },
                   [&](const GenerationEvent::CancelingGeneration&) {
                       forgetElapsedTime(context.interactionId);
                       removeGenerationPlaceholder(context);
                   },
                   [&](const auto&) { updatePlaceholderStatus(context, event.message); },
               },
               event.event.value);
}

// Picks the point from which new placeholders are laid out: the right edge of the selection at its
// origin's height. A selection at (100, 40) that is 300 wide gives (400, 40). The selection stored
// with the job comes first, because the live one may have changed since.
GenerationPresenter::Anchor GenerationPresenter::placeholderAnchor(const GenerationContext& context) const {
    if (context.selectionGeometry) {
        const records::Rect& bounds = context.selectionGeometry->bounds;
        return {bounds.origin.x + bounds.size.width, bounds.origin.y};
    }
    logger_.error("⚠️ Placeholder missing geometry; using live selection");
    std::vector<TldrawShape> shapes;
    // Without a canvas state the list stays empty, and the fixed anchor is used unless a geometry
    // comes out of it.
    if (canvasState_ != nullptr) shapes = canvasState_->selectedShapes();
    const SelectionContext live = SelectionContext::make(std::move(shapes));
    if (live.selectionGeometry) {
        const records::Rect& bounds = live.selectionGeometry->bounds;
        return {bounds.origin.x + bounds.size.width, bounds.origin.y};
    }
    return {kFallbackAnchorX, kFallbackAnchorY};
}

// Shows the placeholder for a new generation and records where it began. Each call takes the next
// offset index, so several generations started from one selection do not cover each other.
void GenerationPresenter::showGenerationPlaceholder(const GenerationContext& context, double width, double height) {
    const Anchor anchor = placeholderAnchor(context);
    int index = 0;
    if (canvasState_ != nullptr) {
        // The index is read and advanced in the canvas state when there is one, else in a counter
        // of this object. Nothing here sets either back.
        index = canvasState_->placeholderOffsetIndex.get();
        canvasState_->placeholderOffsetIndex.set(index + 1);
    } else {
        index = ownOffsetIndex_++;
    }
    // With the anchor at (400, 40), index 0 gives (450, 90) and index 1 gives (500, 140).
    const double x = anchor.x + kCascadeStep + kCascadeStep * index;
    const double y = anchor.y + kCascadeStep + kCascadeStep * index;
    // Where the job began, read before the page is asked: the user may switch meanwhile.
    records::InProgressRuckContext started{
        .collectionSlug = preferences_ != nullptr ? preferences_->preferences().get().activeCollectionSlug : "main",
        .pageId = canvasState_ != nullptr ? canvasState_->currentCanvasPageId.get() : std::nullopt,
        .provider = std::string(platform::rawValue(context.provider)),
    };
    channel_.call<functions::KivoCreateRovazPlaceholder>({.x = x,
                                                          .y = y,
                                                          .width = width,
                                                          .height = height,
                                                          .interactionId = context.interactionId,
                                                          .statusMessage = preparingText(context.outputKind)});
    // saveToPendingResults reads this entry if the result finds no place later. It stays until the
    // generation fails, is cancelled or has its result dealt with.
    inProgress_.add(context.interactionId, std::move(started));
}

void GenerationPresenter::updatePlaceholderStatus(const GenerationContext& context, const std::string& message) {
    channel_.call<functions::KivoUpdateRovazPlaceholderStatus>(
        {.interactionId = context.interactionId, .message = message});
}

void GenerationPresenter::showPlaceholderError(const GenerationContext& context, const std::string& message,
                                               bool isRetryable) {
    channel_.call<functions::KivoUpdatePlaceholderError>(
        {.interactionId = context.interactionId,
         .message = message,
         .isRetryable = isRetryable,
         .provider = asciiUppercased(platform::rawValue(context.provider))});
    // A failed generation has no result to file away, so its starting context is no longer needed.
    // The placeholder stays on the canvas with the error.
    inProgress_.remove(context.interactionId);
}

void GenerationPresenter::removeGenerationPlaceholder(const GenerationContext& context) {
    // Where it stood does not matter here.
    channel_.call<functions::KivoRemovePlaceholderAndReturnPosition>({.interactionId = context.interactionId});
    inProgress_.remove(context.interactionId);
}

// Works in two asynchronous steps: the page removes the placeholder and answers with its bounds,
// then the result is inserted there. The tolm and the context are captured by value, because the
// event that carried them is gone by the time the page answers.
void GenerationPresenter::handleGenerationComplete(const Tolm& tolm, const GenerationContext& context) {
    // A failed call is a placeholder not found: the result is kept, not lost.
    channel_.evaluate<functions::KivoRemovePlaceholderAndReturnPosition>(
        {.interactionId = context.interactionId}, self_.guard([this, tolm, context](auto answer) {
            // The answer has two layers: an error when the call itself failed, and an empty value
            // when the page knows no such placeholder. Both lead to the pending store, but only
            // the first has an error to log.
            if (!answer || !*answer) {
                if (!answer) {
                    logger_.error(fmt::format("Failed to call {}: {}",
                                              functions::KivoRemovePlaceholderAndReturnPosition::kName,
                                              answer.error().message()));
                }
                logger_.error(fmt::format("Placeholder not found for {} - saving to pending results",
                                          context.interactionId.text()));
                saveToPendingResults(tolm, context);
                // Must follow the save, which looks up the collection and page in this entry.
                inProgress_.remove(context.interactionId);
                return;
            }
            insertGenerationResult(
                tolm, context.interactionId, **answer,
                self_.guard([this, tolm, context](std::optional<std::string> shapeId) {
                    if (shapeId) {
                        // Provenance is tied to a shape id, so it is recorded only once the shape
                        // exists, and only if a recorder was given.
                        if (recordProvenance_) recordProvenance_(*shapeId, tolm, context);
                    } else {
                        logger_.error(fmt::format("Failed to create shape for {} - saving to pending results",
                                                  tolm.description()));
                        saveToPendingResults(tolm, context);
                    }
                    // Reached on both outcomes, and after the save for the same reason as above.
                    inProgress_.remove(context.interactionId);
                }));
        }));
}

// Creates the store on first use and then keeps it. While no workspace is open it returns null and
// stores nothing, so a later call tries again.
std::shared_ptr<records::PendingResultTracker> GenerationPresenter::pendingResults() {
    if (!pendingResults_) {
        if (auto workspace = workspace_ ? workspace_() : std::nullopt) {
            pendingResults_ = std::make_shared<records::PendingResultTracker>(workspace->assetsFolder());
        }
    }
    return pendingResults_;
}

void GenerationPresenter::saveToPendingResults(const Tolm& tolm, const GenerationContext& context) {
    // Empty when the tracker has no entry for the interaction; the result is then saved without
    // collection and page and logged as orphaned.
    const auto started = inProgress_.context(context.interactionId);
    auto store = pendingResults();
    if (!store) {
        logger_.error(fmt::format("No workspace to keep the result of {}; it is lost", context.interactionId.text()));
        return;
    }
    std::optional<std::string> slug = started ? std::optional(started->collectionSlug) : std::nullopt;
    std::optional<std::string> pageId = started ? started->pageId : std::nullopt;
    if (slug) {
        logger_.info(fmt::format("Saved pending result for {} to collection {}", context.interactionId.text(), *slug));
    } else {
        logger_.error(fmt::format("Saved orphaned result for {} - no context available", context.interactionId.text()));
    }
    // The store writes its file; that stays off the main thread.
    platform::runDetached<bool>(
        [store, context, slug = std::move(slug), pageId = std::move(pageId), tolm] {
            store->savePendingResult(context, slug, pageId, tolm);
            return true;
        },
        [](bool) {});
}

// Places a result within the bounds of its removed placeholder and reports through `done`: a shape
// id on success, nullopt when no shape was made. The caller turns nullopt into a pending result,
// so a path that returned without reporting would lose the result and leave its in-progress entry
// behind.
void GenerationPresenter::insertGenerationResult(const Tolm& tolm, const Uuid& interactionId,
                                                 const page::PlaceholderBounds& bounds,
                                                 std::function<void(std::optional<std::string>)> done) {
    // Takes a copy of `done`, since the longer paths below move the original onwards.
    auto finish = [done](std::optional<std::string> shapeId) {
        if (done) done(std::move(shapeId));
    };
    if (tolm.kind == Tolm::Kind::text) {
        // A text shape is given a position and a width but no height, so the height of the bounds
        // is not checked for text.
        if (!std::isfinite(bounds.x) || !std::isfinite(bounds.y) || !isFinitePositive(bounds.width)) {
            logger_.error(fmt::format("No place for the text of {}", interactionId.text()));
            finish(std::nullopt);
            return;
        }
        insertText(tolm, interactionId, bounds, std::move(done));
        return;
    }
    if (tolm.kind != Tolm::Kind::image && tolm.kind != Tolm::Kind::video) {
        logger_.error(fmt::format("Unsupported result tolm kind: {}", platform::rawValue(tolm.kind)));
        finish(std::nullopt);
        return;
    }
    const auto [originalWidth, originalHeight] = originalSize(tolm, bounds);
    const auto frame = fitIntoPlaceholder(originalWidth, originalHeight, bounds);
    if (!frame) {
        logger_.error(fmt::format("No place for the result of {} in a placeholder of {}×{}", interactionId.text(),
                                  bounds.width, bounds.height));
        finish(std::nullopt);
        return;
    }
    logger_.debug(fmt::format(
        "    Fitting content to placeholder:\n    - Placeholder: {:f}×{:f} at ({:f}, {:f})\n    - Original: "
        "{:f}×{:f}\n    - Scale: {:f} (width: {:f}, height: {:f})\n    - Final: {:f}×{:f} at ({:f}, {:f})",
        bounds.width, bounds.height, bounds.x, bounds.y, originalWidth, originalHeight, frame->width / originalWidth,
        bounds.width / originalWidth, bounds.height / originalHeight, frame->width, frame->height, frame->x, frame->y));

    const bool isVideo = tolm.kind == Tolm::Kind::video;
    const auto workspace = workspace_ ? workspace_() : std::nullopt;
    const auto file =
        locateGeneratedFile(tolm, interactionId, workspace ? std::optional(workspace->folderURL) : std::nullopt);
    workspace::LocalAssetServer& server = assets_;
    // Placing by URL needs both a file to copy and a running server to deliver it; without either
    // one the media travels inside the page call.
    if (!file || !server.isRunning()) {
        insertInline(tolm, interactionId, *frame, bounds, std::move(done));
        return;
    }
    const std::string name =
        metaValue(tolm, records::metaKey::kFilename).value_or(generatedName(interactionId, isVideo));
    using Imported = std::expected<workspace::ImportedManagedAsset, workspace::ManagedAssetImportError>;
    // A found file implies an open workspace, because locateGeneratedFile returns nothing without
    // a folder; that is why the workspace is dereferenced unchecked. The copy runs off the main
    // thread and holds a plain pointer to the server, which therefore has to outlive it.
    platform::runDetached<Imported>(
        [server = &server, source = *file, name, assets = workspace->assetsFolder(), isVideo]() -> Imported {
            workspace::ManagedAssetImporter importer(*server);
            return importer.importFile(source, name, assets, isVideo);
        },
        self_.guard([this, tolm, interactionId, frame = *frame, bounds, done = std::move(done), source = *file,
                     isVideo](Imported imported) mutable {
            const std::string sourceName = source.filename().string();
            if (!imported) {
                logger_.error(
                    fmt::format("Failed to copy generated asset from {}: {}", sourceName, imported.error().message()));
                logger_.error(fmt::format(
                    "Failed URL-based generated asset insertion for {}; falling back to base64 insertion", sourceName));
                // The frame has already been worked out, so the inline attempt puts the media
                // exactly where the URL version would have stood.
                insertInline(tolm, interactionId, frame, bounds, std::move(done));
                return;
            }
            const page::AssetSource assetSource{.type = page::AssetSourceType::assetUrl,
                                                .src = assets_.assetURL(imported->filename),
                                                .mimeType = imported->mimeType};
            // A copy of `done` goes in here, as this callback may either report the shape id or
            // pass `done` on to the inline attempt. The inline attempt is the last one: if it
            // fails too, nullopt goes to the caller.
            auto fallBack = self_.guard([this, tolm, interactionId, frame, bounds, done,
                                         sourceName](auto answer) mutable {
                if (answer) {
                    if (done) done(std::move(*answer));
                    return;
                }
                logger_.error(fmt::format(
                    "Failed URL-based generated asset insertion for {}; falling back to base64 insertion", sourceName));
                insertInline(tolm, interactionId, frame, bounds, std::move(done));
            });
            createMediaShape(channel_, isVideo, assetSource, imported->displayName, frame, interactionId, bounds,
                             std::move(fallBack));
        }));
}

// Places a text at once when it fits the limit. A longer one goes through a worker that tries to
// keep the whole text as a file and then builds the shortened version; both ways end in the same
// guarded `place` callback.
void GenerationPresenter::insertText(const Tolm& tolm, const Uuid& interactionId, const page::PlaceholderBounds& bounds,
                                     std::function<void(std::optional<std::string>)> done) {
    auto place = self_.guard([this, interactionId, bounds, done = std::move(done)](std::string text) {
        channel_.evaluate<functions::KivoCreateTldrawTextShape>(
            {.text = std::move(text),
             .x = bounds.x,
             .y = bounds.y,
             .width = bounds.width,
             .interactionId = interactionId},
            [done](auto answer) {
                if (done) done(answer ? std::optional(std::move(*answer)) : std::nullopt);
            });
    });
    // The same test as in textShapeText, made here first so that short texts need neither a worker
    // nor a file.
    if (platform::leadingCodePoints(tolm.dataRef, kTextShapeCharacterLimit).size() == tolm.dataRef.size()) {
        place(tolm.dataRef);
        return;
    }
    // Reading and writing the job's files, and counting the characters of a long text, stay off
    // the main thread.
    const auto workspace = workspace_ ? workspace_() : std::nullopt;
    std::optional<fs::path> folder = workspace ? std::optional(workspace->folderURL) : std::nullopt;
    platform::runDetached<std::string>(
        [tolm, interactionId, folder = std::move(folder), logger = logger_] {
            const auto kept = [&]() -> std::expected<fs::path, std::string> {
                // A missing workspace is treated like a failed write: its reason ends up in the
                // notice at the head of the shape, and the beginning is still placed.
                if (!folder) return std::unexpected(std::string("no workspace is open"));
                return platform::transformError(keepWholeText(tolm, interactionId, *folder),
                                                [](const platform::FileError& error) { return error.message(); });
            }();
            if (kept) {
                logger.info(fmt::format("The text of {} is placed as its beginning; the whole text is in {}",
                                        interactionId.text(), kept->string()));
            } else {
                logger.error(fmt::format("The text of {} is placed as its beginning and not kept whole: {}",
                                         interactionId.text(), kept.error()));
            }
            return textShapeText(tolm.dataRef, kept);
        },
        std::move(place));
}

void GenerationPresenter::insertInline(const Tolm& tolm, const Uuid& interactionId, const FittedFrame& frame,
                                       const page::PlaceholderBounds& bounds,
                                       std::function<void(std::optional<std::string>)> done) {
    // The name is always the generated one: the file it would name was not found.
    const bool isVideo = tolm.kind == Tolm::Kind::video;
    // An error from the page becomes nullopt, which insertGenerationResult's caller takes as the
    // sign to save the result as pending.
    auto finish = [done = std::move(done)](auto answer) {
        if (done) done(answer ? std::optional<std::string>(std::move(*answer)) : std::nullopt);
    };
    createMediaShape(channel_, isVideo, inlineSource(tolm), generatedName(interactionId, isVideo), frame, interactionId,
                     bounds, std::move(finish));
}

void GenerationPresenter::receiveElapsedTime(const records::ElapsedTime& elapsed) {
    // A newer time overwrites the waiting one, so however many arrive between two ticks, the page
    // gets one call per interaction, with the latest text.
    elapsedTimes_[elapsed.interactionId] = records::formatElapsedTime(elapsed.seconds);
    startTicking();
}

void GenerationPresenter::forgetElapsedTime(const Uuid& interactionId) {
    elapsedTimes_.erase(interactionId);
}

void GenerationPresenter::flushElapsedTimes() {
    // The map is emptied before sending, so finding it empty at the next tick means that no new
    // time has come in since.
    auto times = std::exchange(elapsedTimes_, {});
    for (auto& [interactionId, text] : times) {
        channel_.call<functions::KivoUpdatePlaceholderElapsedTime>(
            {.interactionId = interactionId, .elapsedTime = std::move(text)});
    }
}

void GenerationPresenter::startTicking() {
    // Zero stands for no timer, which works because GLib's source ids are greater than zero. The
    // check keeps a second timer from being started for each elapsed time received.
    if (tickSource_ != 0) return;
    tickSource_ = g_timeout_add(
        kElapsedTickMilliseconds,
        +[](gpointer data) -> gboolean {
            auto* presenter = static_cast<GenerationPresenter*>(data);
            if (presenter->elapsedTimes_.empty()) {
                // Nothing ran during the last tick: the timer rests until the next elapsed time.
                presenter->tickSource_ = 0;
                return G_SOURCE_REMOVE;
            }
            presenter->flushElapsedTimes();
            return G_SOURCE_CONTINUE;
        },
        this);
}

void GenerationPresenter::stopTicking() {
    // GLib complains when asked to remove a source that it does not know, so nothing is done while
    // the timer rests.
    if (tickSource_ == 0) return;
    g_source_remove(tickSource_);
    tickSource_ = 0;
}

}  // namespace tamsel::canvas
