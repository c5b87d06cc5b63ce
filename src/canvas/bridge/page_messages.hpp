#pragma once

// What the canvas page reports about its editor, mirrored into the canvas state: the selection and
// its bounds, the tool and geometric shape kind, the zoom, the shape count, the pages, the playback
// mode, whether a text is being edited, and how a drop of files went. Messages whose work belongs
// to another part of the canvas (saving and loading, assets, clipboard, export) are handed to that
// part through the signals below, after the state they touch here has been written.
//
// A body that does not read as its message's type changes nothing and is logged. Main thread only.

#include <sigc++/connection.h>
#include <sigc++/signal.h>

#include <string>
#include <vector>

#include "canvas/bridge/page_channel.hpp"
#include "canvas/model/canvas_state_model.hpp"

typedef struct _WebKitWebView WebKitWebView;

namespace tamsel::canvas {

// The pages as the canvas state keeps them.
Pages pagesOf(const page::Pages& report);

class PageMessages {
public:
    PageMessages(PageChannel& channel, CanvasStateModel& state);
    ~PageMessages();
    PageMessages(const PageMessages&) = delete;
    PageMessages& operator=(const PageMessages&) = delete;

    // The user changed the document while no snapshot was loading; the canvas is already marked
    // dirty. Whoever saves the canvas starts a save here.
    sigc::signal<void()> documentChanged;
    // The editor can take and load snapshots; isEditorReady is already set. Sent again for every
    // report, also when the editor was ready before: whoever loads the canvas starts a load here.
    sigc::signal<void()> editorReady;
    // The user asked to export the selected items.
    sigc::signal<void()> exportRequested;
    // Asset and clipboard work of the page.
    sigc::signal<void(const page::ImportAsset&)> importAssetRequested;
    sigc::signal<void(const page::ClipboardItems&)> clipboardItemsCopied;
    sigc::signal<void(const page::VideoAssetInventory&)> videoAssetInventoryReceived;
    sigc::signal<void(const page::CaptureVideoPosterRequest&)> videoPosterRequested;

    // Whether a text is being edited in this web view, as its page last reported; false for a view
    // that has not said.
    static bool isEditingText(WebKitWebView* view);

private:
    void selectionChanged(const std::vector<page::AnyObject>& objects);
    void documentDidChange();
    void zoomChanged(std::int64_t zoom);
    void shapeCountChanged(std::int64_t count);

    PageChannel& channel_;
    CanvasStateModel& state_;
    std::vector<sigc::connection> connections_;
};

}  // namespace tamsel::canvas
