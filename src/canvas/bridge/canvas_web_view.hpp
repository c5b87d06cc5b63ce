#pragma once

#include <array>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include <sigc++/signal.h>

typedef struct _WebKitWebView WebKitWebView;
typedef struct _WebKitWebContext WebKitWebContext;
typedef struct _JSCValue JSCValue;

namespace tamsel::canvas {

// The page's script messages. One list serves both registration and removal.
inline constexpr std::array<std::string_view, 22> kInboundMessageNames{
    "selectionHandler",    "mediaPlaybackState",  "documentDidChange",     "importAsset",
    "snapshot",            "editorStatus",        "kivoRerun",             "canvasState",
    "selectionBounds",     "kivoAddClipboardItems", "exportSelectedAsset", "zoomChanged",
    "toolChanged",         "geoShapeChanged",     "shapeCount",            "canvasPages",
    "pageCommandError",    "videoAssetInventory", "captureVideoPoster",    "editingStateChanged",
    "dropComplete",        "dropFailed",
};

inline constexpr std::string_view kCanvasPageUrl = "app-bundle://app/index.html";

// The view that shows the canvas. Each canvas session builds a fresh web view; the coordinator
// behind it lives as long as the application.
class CanvasWebView {
 public:
  // The single long-lived native object behind the canvas. Later features add their operations here.
  class Coordinator {
   public:
    Coordinator();
    ~Coordinator();
    Coordinator(const Coordinator&) = delete;
    Coordinator& operator=(const Coordinator&) = delete;

    WebKitWebView* webView() const { return webView_; }
    // Setting a web view makes the coordinator its delegate; setting none leaves the old one alone.
    void setWebView(WebKitWebView* webView);

    // Detaches a web view: stops loading, removes the message handlers and this coordinator's
    // callbacks, and forgets it if it is the current one.
    void tearDown(WebKitWebView* webView);

    // A page message, already checked to come from the application's own page. The body is the
    // page value as JSON text ("null" when absent).
    void handleScriptMessage(std::string_view name, const std::string& bodyJson);

    // Every accepted page message, for observers that mirror page state (and automation).
    sigc::signal<void(const std::string& name, const std::string& bodyJson)> scriptMessageReceived;

    // Called by the web view's callbacks.
    void webContentProcessDidTerminate(WebKitWebView* webView);

   private:
    friend class CanvasWebView;
    WebKitWebView* webView_ = nullptr;
    // Handlers registered on web views hold this token weakly, so messages that arrive after the
    // coordinator is gone are dropped.
    std::shared_ptr<Coordinator*> self_;
  };

  CanvasWebView(WebKitWebContext* context, Coordinator& coordinator);

  // Builds the web view (configuration, message handlers, delegates) and hands it to the coordinator.
  WebKitWebView* makeView();
  // Loads the page unless the web view already shows exactly the page's URL.
  void updateView(WebKitWebView* webView);
  void dismantleView(WebKitWebView* webView);

 private:
  WebKitWebContext* context_;
  Coordinator& coordinator_;
};

}  // namespace tamsel::canvas
