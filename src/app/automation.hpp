#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <glib.h>

#include "canvas/bridge/canvas_web_view.hpp"

namespace tamsel::app {
class GenerationLauncher;
}

namespace tamsel::app {

// A line protocol on stdin/stdout through which end-to-end tests drive the real application.
// Off unless TAMSEL_AUTOMATION=1; it gives nothing that the person running the process does not
// already have.
//
// Commands (one per line):   eval <id> <script>   call <id> <function> <json array of arguments>
//                            snapshot <id> <png path>   insert <id> <json array of file paths>
//                            generate <id> <json object>   quit
//                            selection-snapshot <id> <path>   (the picture a screenshot job takes)
//                            copy <id>   paste <id>   (as the person's copy and paste)
// Answers and events:        result <id> <json>   ok <id>   error <id> <text>   message <name> <json>
//                            event canvasLoaded {}   event canvasLoadFailed <json text>
//                            event canvasSaved <json boolean>   event credentialsLoaded <json boolean>
//
// `call` calls a page function of the contract through the same typed call that native code uses:
// the arguments must read as the function's, and the answer as its answer. `insert` brings files
// onto the canvas as a drop does and answers how many went to the page.
//
// `generate` starts a generation on the canvas's selection as the Generate button does, and answers
// `ok` once the job has started: {"operation": "generateImage", "service": "gemini", "model": …}
// (model optional; operation one of generateText, generateImage, generateVideo, screenshot,
// compose, or generateTransition with "imageCount"), or {"libraryModel": "<catalogue alias>"}.
//
// `paste` answers whether the canvas pasted the clipboard itself (the application's own clipboard
// record, pictures, files); otherwise the web view pastes.
class Automation {
public:
    static bool enabled();
    // With TAMSEL_AUTOMATION_PROXY set, every network request of the web view goes to that proxy, so
    // a test can see whether the page reaches out to the network at all.
    static void configureNetwork();

    Automation(canvas::CanvasWebView::Coordinator& coordinator, GenerationLauncher& launcher,
               std::function<void()> quit);
    ~Automation();
    Automation(const Automation&) = delete;
    Automation& operator=(const Automation&) = delete;

    // The keys and the pass were read; whether any credential exists.
    void credentialsLoaded(bool any);

private:
    static gboolean onInput(GIOChannel* channel, GIOCondition condition, gpointer self);
    void handleLine(const std::string& line);
    void generate(const std::string& id, const std::string& request);
    static void emit(const std::string& line);

    canvas::CanvasWebView::Coordinator& coordinator_;
    GenerationLauncher& launcher_;
    std::function<void()> quit_;
    GIOChannel* channel_ = nullptr;
    guint watch_ = 0;
    sigc::connection messages_;
    std::vector<sigc::connection> events_;
};

}  // namespace tamsel::app
