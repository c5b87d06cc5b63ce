/*
 * Catches file drops on a WebKit view with a GTK drop target, turns the dropped list into local
 * paths and hands the supported ones to insertion_. The signal handler holds a heap-allocated weak
 * token rather than a plain pointer, so a drop that arrives after the FileDrop is gone finds a
 * null target and is declined.
 */
#include "canvas/bridge/file_drop.hpp"

#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include <string>

#include <fmt/format.h>

#include "platform/logger.hpp"

namespace tamsel::canvas {
namespace fs = std::filesystem;

namespace {

const platform::Logger& logger() {
    static const platform::Logger instance{platform::Logger::defaultSubsystem(), "KivodenWebView"};
    return instance;
}

using Token = platform::WeakRef<FileDrop>;

FileDrop* target(gpointer data) {
    return static_cast<Token*>(data)->get();
}

// The local files of a dropped file list; files without a local path (of remote locations) are
// left out.
std::vector<fs::path> pathsOf(const GValue* value) {
    std::vector<fs::path> paths;
    if (value == nullptr || !G_VALUE_HOLDS(value, GDK_TYPE_FILE_LIST)) return paths;
    auto* list = static_cast<GdkFileList*>(g_value_get_boxed(value));
    if (list == nullptr) return paths;
    GSList* files = gdk_file_list_get_files(list);
    for (GSList* item = files; item != nullptr; item = item->next) {
        if (char* path = g_file_get_path(G_FILE(item->data))) {
            paths.emplace_back(path);
            g_free(path);
        }
    }
    // The list cells belong to the caller while the GFile objects stay with the file list, so only
    // the cells are freed.
    g_slist_free(files);
    return paths;
}

gboolean onDrop(GtkDropTarget*, const GValue* value, double x, double y, gpointer data) {
    FileDrop* self = target(data);
    if (self == nullptr) {
        logger().error("Drop intercepted but no dropDelegate is set; forwarding to default WebView handling");
        return FALSE;
    }
    self->drop(pathsOf(value), ViewPoint{.x = x, .y = y});
    return TRUE;
}

}  // namespace

void FileDrop::attach(WebKitWebView* view) {
    GtkDropTarget* dropTarget = gtk_drop_target_new(GDK_TYPE_FILE_LIST, GDK_ACTION_COPY);
    // In the capture phase this controller sees the drop before the handlers of the web view
    // itself.
    gtk_event_controller_set_propagation_phase(GTK_EVENT_CONTROLLER(dropTarget), GTK_PHASE_CAPTURE);
    auto* token = new Token(self_.weak());
    // The closure owns the token and deletes it when the handler is disconnected, at the latest
    // with the drop target, which the view owns once it is added below.
    g_signal_connect_data(
        dropTarget, "drop", G_CALLBACK(onDrop), token,
        [](gpointer data, GClosure*) { delete static_cast<Token*>(data); }, GConnectFlags{});
    gtk_widget_add_controller(GTK_WIDGET(view), GTK_EVENT_CONTROLLER(dropTarget));
}

void FileDrop::drop(const std::vector<fs::path>& files, ViewPoint point) {
    std::vector<fs::path> kept;
    std::string refused;
    for (const fs::path& file : files) {
        if (isSupportedMediaFile(file)) {
            kept.push_back(file);
        } else {
            // The first name gets no separator, so two refused files read "a.txt, b.pdf".
            refused += (refused.empty() ? "" : ", ") + file.filename().string();
        }
    }
    if (!refused.empty()) {
        logger().error(fmt::format("Dropped files that are no image or video, left out: {}", refused));
    }
    // Also a drop of nothing placeable goes to the page, which tells the person why nothing came.
    insertion_.insertMediaFiles(std::move(kept), point);
}

}  // namespace tamsel::canvas
