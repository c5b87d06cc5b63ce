/*
 * Subscribes to the messages the canvas page posts and turns each into a write to the canvas
 * state, a signal or a log line. The constructor wires up the handlers, and the destructor takes
 * them down again. Short handlers sit in the constructor; those that compare with earlier state or
 * check a range have methods of their own. The text-editing flag is the exception: it is kept on
 * the web view itself, so that it can be asked for without an instance of this class.
 */
#include "canvas/bridge/page_messages.hpp"

#include <glib-object.h>

#include <algorithm>
#include <limits>
#include <set>
#include <utility>

#include "canvas/model/shape_parser.hpp"
#include "platform/logger.hpp"

namespace tamsel::canvas {
namespace {

namespace messages = page::messages;

const platform::Logger& logger() {
    static const platform::Logger instance{platform::Logger::defaultSubsystem(), "CanvasWebView.Coordinator"};
    return instance;
}

// The handler that writes the flag and isEditingText, which reads it, must use the same key.
constexpr const char* kEditingTextKey = "tamsel-editing-text";

// A body as a log line shows it: a page may post megabytes, of which the start tells enough.
std::string describe(const std::string& body) {
    constexpr std::size_t kShown = 256;
    if (body.size() <= kShown) return body;
    // In a 300-byte body with a three-byte character starting at byte 255, byte 256 is a
    // continuation byte, so the cut moves back to 255 and the whole character is left out.
    std::size_t end = kShown;
    // Never cut a character in two.
    while (end > 0 && (static_cast<unsigned char>(body[end]) & 0xC0) == 0x80) --end;
    return body.substr(0, end) + "… (" + std::to_string(body.size()) + " bytes)";
}

// Being a set, the result ignores the order of the shapes and any repeated id, so two selections
// compare equal when they hold the same shapes.
std::set<std::string> idsOf(const std::vector<TldrawShape>& shapes) {
    std::set<std::string> ids;
    for (const TldrawShape& shape : shapes) ids.insert(shape.id);
    return ids;
}

}  // namespace

// Each connection is kept for the destructor, because the handlers capture this object or write
// through it. Where a subscription has a second callback, that one receives a body that could not
// be read as the message's type, and logs it without touching the state.
PageMessages::PageMessages(PageChannel& channel, CanvasStateModel& state) : channel_(channel), state_(state) {
    auto& c = connections_;
    c.push_back(channel_.subscribe<messages::SelectionHandler>(
        [this](const std::vector<page::AnyObject>& objects) { selectionChanged(objects); }));
    c.push_back(channel_.subscribe<messages::MediaPlaybackState>([this](const std::string& mode) {
        // A mode with no matching enum value is dropped without a log line, and the last known
        // mode stays.
        if (const auto known = fromRawValue<MediaPlaybackMode>(mode)) state_.mediaPlaybackMode.set(*known);
    }));
    c.push_back(
        channel_.subscribe<messages::DocumentDidChange>([this](const nlohmann::json&) { documentDidChange(); }));
    c.push_back(channel_.subscribe<messages::ImportAsset>(
        [this](const page::ImportAsset& asset) { importAssetRequested.emit(asset); }));
    c.push_back(channel_.subscribe<messages::EditorStatus>([this](const std::string&) {
        // Set before the signal, so that a listener which checks isEditorReady finds it true. The
        // status text itself is not looked at.
        state_.isEditorReady.set(true);
        editorReady.emit();
    }));
    c.push_back(channel_.subscribe<messages::CanvasState>([](const nlohmann::json&) {
        logger().error("canvasState message received. This has been disabled because JS should not trigger a save.");
    }));
    c.push_back(channel_.subscribe<messages::SelectionBounds>([this](const std::optional<page::Bounds>& bounds) {
        if (!bounds) {
            // A report without bounds clears the stored rectangle; otherwise the one of the
            // earlier selection would remain.
            state_.selectionBounds.set(std::nullopt);
            return;
        }
        state_.selectionBounds.set(Rect{.origin = {.x = bounds->x, .y = bounds->y},
                                        .size = {.width = bounds->width, .height = bounds->height}});
    }));
    c.push_back(channel_.subscribe<messages::KivoAddClipboardItems>(
        [this](const page::ClipboardItems& items) { clipboardItemsCopied.emit(items); }));
    c.push_back(
        channel_.subscribe<messages::ExportSelectedAsset>([this](const nlohmann::json&) { exportRequested.emit(); }));
    c.push_back(channel_.subscribe<messages::ZoomChanged>(
        [this](std::int64_t zoom) { zoomChanged(zoom); },
        [](const MessageBodyError& error) {
            logger().error("Invalid zoom percentage received from JS: " + describe(error.body));
        }));
    c.push_back(channel_.subscribe<messages::ToolChanged>([this](const std::string& id) {
        logger().info("🛠️ Coordinator: Tool changed to: " + id);
        const auto tool = fromRawValue<CanvasTool>(id);
        // A tool the enum does not know leaves currentTool at its earlier value, so the state can
        // name a tool other than the one active in the page.
        if (!tool) {
            logger().debug("Coordinator: Tool '" + id + "' not mapped to CanvasTool, ignoring");
            return;
        }
        state_.currentTool.set(*tool);
    }));
    c.push_back(channel_.subscribe<messages::GeoShapeChanged>([this](const std::string& id) {
        logger().info("🔷 Coordinator: Geo shape changed to: " + id);
        const auto shape = fromRawValue<GeoShapeType>(id);
        if (!shape) {
            logger().debug("Coordinator: Geo shape '" + id + "' not mapped to GeoShapeType, ignoring");
            return;
        }
        state_.currentGeoShape.set(*shape);
    }));
    c.push_back(channel_.subscribe<messages::ShapeCount>([this](std::int64_t count) { shapeCountChanged(count); },
                                                         [](const MessageBodyError& error) {
                                                             logger().error("Invalid shape count received from JS: " +
                                                                            describe(error.body));
                                                         }));
    // The page also sends its list unasked. It takes the same conversion as the answers to page
    // commands, and replaces what they applied; an unreadable list leaves the present one in
    // place.
    c.push_back(channel_.subscribe<messages::CanvasPages>(
        [this](const page::Pages& pages) { state_.apply(pagesOf(pages)); },
        [](const MessageBodyError& error) {
            logger().error("Coordinator: Failed to decode canvasPages payload " + describe(error.body) + " (" +
                           error.error.message() + ")");
        }));
    c.push_back(channel_.subscribe<messages::PageCommandError>(
        [](const std::string& text) { logger().error("Canvas page command error: " + text); },
        [](const MessageBodyError& error) {
            logger().error("Canvas page command error received with unexpected payload: " + describe(error.body));
        }));
    c.push_back(channel_.subscribe<messages::VideoAssetInventory>(
        [this](const page::VideoAssetInventory& inventory) { videoAssetInventoryReceived.emit(inventory); }));
    c.push_back(channel_.subscribe<messages::CaptureVideoPoster>(
        [this](const page::CaptureVideoPosterRequest& request) { videoPosterRequested.emit(request); }));
    c.push_back(channel_.subscribe<messages::EditingStateChanged>([this](bool editing) {
        // Without a web view there is nothing to hold the flag, and the report is dropped.
        if (WebKitWebView* view = channel_.webView()) {
            // The number is stored in the pointer itself, so there is no memory to free. 0 becomes
            // a null pointer, which reads back just like a key never set: both mean not editing.
            g_object_set_data(G_OBJECT(view), kEditingTextKey, GINT_TO_POINTER(editing ? 1 : 0));
        }
    }));
    c.push_back(channel_.subscribe<messages::DropComplete>(
        [](const page::DropInsertionCompletion& drop) {
            logger().info("Drop import completed: " + std::to_string(drop.assetIds.size()) + " assets, " +
                          std::to_string(drop.shapeIds.size()) + " shapes");
        },
        [](const MessageBodyError& error) {
            logger().error("Failed to parse dropComplete message: " + error.error.message());
        }));
    c.push_back(channel_.subscribe<messages::DropFailed>(
        [](const page::DropInsertionFailure& failure) { logger().error("Drop import failed: " + failure.message); },
        [](const MessageBodyError& error) {
            // The page may also report the failure as bare text.
            if (const auto text = page::decode<std::string>(error.body)) {
                logger().error("Drop import failed: " + *text);
                return;
            }
            logger().error("Drop import failed with unrecognized payload: " + describe(error.body));
        }));
}

PageMessages::~PageMessages() {
    // Destroying a sigc::connection does not disconnect it, so without this loop a later message
    // would call a handler whose object is gone.
    for (sigc::connection& connection : connections_) connection.disconnect();
}

// Copies the report field by field, in its order. The total and each page's index are taken as
// reported, not worked out from the list.
Pages pagesOf(const page::Pages& report) {
    Pages pages{.currentPageId = report.currentPageId,
                .pages = {},
                .totalPages = report.totalPages,
                .canCreateMore = report.canCreateMore};
    pages.pages.reserve(report.pages.size());
    for (const page::Page& page : report.pages) {
        pages.pages.push_back(Page{.id = page.id, .name = page.name, .index = page.index, .indexKey = page.indexKey});
    }
    return pages;
}

// A null view counts as not editing, so callers need not check for one first.
bool PageMessages::isEditingText(WebKitWebView* view) {
    return view != nullptr && g_object_get_data(G_OBJECT(view), kEditingTextKey) != nullptr;
}

// Parses the reported objects into shapes, decides whether the selection is a different one, then
// stores it. The comparison has to come before setSelectedShapes: afterwards the state would hold
// the new shapes and they would always match.
void PageMessages::selectionChanged(const std::vector<page::AnyObject>& objects) {
    std::vector<nlohmann::json> values;
    values.reserve(objects.size());
    for (const page::AnyObject& object : objects) values.push_back(object.value);
    std::vector<TldrawShape> shapes = ShapeDataParser::parseShapes(values);
    // A new selection places the next generation placeholders from their first slot again; the
    // same selection reported again keeps the slot count.
    const bool empty = objects.empty();
    // Only ids count: a and b reported again as b and a, or with a moved, keep the slot. An empty
    // report resets it even if nothing was selected before. The index is written only when it is
    // not already 0.
    if ((empty || idsOf(shapes) != idsOf(state_.selectedShapes())) && state_.placeholderOffsetIndex.get() != 0) {
        state_.placeholderOffsetIndex.set(0);
    }
    state_.setSelectedShapes(std::move(shapes));
}

void PageMessages::documentDidChange() {
    // Changes reported during a load neither mark the canvas dirty nor reach documentChanged, so
    // they start no save through that signal.
    if (state_.isLoadingSnapshot.get()) {
        logger().debug("Ignoring documentDidChange - canvas not loaded yet");
        return;
    }
    // Marked before the signal, so that a save started by a listener already finds the canvas
    // dirty.
    state_.isCanvasDirty.set(true);
    documentChanged.emit();
}

// Refused values leave the last zoom in place. Without the check, 4294967396 would come out of the
// cast to a 32-bit int as 100, a believable but false percentage.
void PageMessages::zoomChanged(std::int64_t zoom) {
    // The state holds a percentage; a value no zoom can have is refused rather than wrapped.
    if (zoom < 0 || zoom > std::numeric_limits<int>::max()) {
        logger().error("Invalid zoom percentage received from JS: " + std::to_string(zoom));
        return;
    }
    state_.zoomPercentage.set(static_cast<int>(zoom));
}

// Keeps the same range as the zoom, 0 to the largest int. Zero is a valid count, that of an empty
// canvas; a refused one leaves the earlier total standing.
void PageMessages::shapeCountChanged(std::int64_t count) {
    if (count < 0 || count > std::numeric_limits<int>::max()) {
        logger().error("Invalid shape count received from JS: " + std::to_string(count));
        return;
    }
    state_.totalShapeCount.set(static_cast<int>(count));
}

}  // namespace tamsel::canvas
