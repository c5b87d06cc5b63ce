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
//                            settings <id>   action <id> <app action>   open <id> <uri>
//                            copy <id>   paste <id>   (as the person's copy and paste)
//                            click <id> <widget name>   widget <id> <widget name>
//                            type <id> <widget name> <text>   (replaces a text field's text)
//                            widget-window-snapshot <id> <widget name> <png path>   (the alert, dialog
//                            or open menu that shows it)
// Answers and events:        result <id> <json>   ok <id>   error <id> <text>   message <name> <json>
//                            event canvasLoaded {}   event canvasLoadFailed <json text>
//                            event canvasSaved <json boolean>   event credentialsLoaded <json boolean>
//                            event quitAbandoned {}   (the application stays after a quit request)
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
// `click` activates the first shown widget of that name (a control's accessibility identifier) in
// any of the application's windows, as a person's click would: a button is clicked, a check box
// toggled, a menu button opens its menu; a control that is disabled or not shown is refused. A
// segment of a control is named by the control's name, "/" and the segment's text or tooltip
// ("toolbar.resolutionToggle/High resolution output").
// `widget` answers {"sensitive": …, "mapped": …, "focused": …, "text": "<its labels' text>",
// "icons": [the icon names of its shown images], "missingIcons": [those the icon theme lacks],
// "bounds": {x, y, width, height} on its window's surface, "windowWidth", "windowHeight",
// "xWindow": that surface's X window} of such a widget.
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

    // Writes "event <name> <json body>".
    static void event(const std::string& name, const std::string& jsonBody);
    // What `settings <id>` answers: the settings window's state as a JSON object.
    void setSettingsReport(std::function<std::string()> report) { settingsReport_ = std::move(report); }
    // What `action <id> <name>` activates: an action of the application ("app.quit" is what Ctrl+Q
    // activates); whether one of that name exists.
    void setActionActivator(std::function<bool(const std::string&)> activate) { activateAction_ = std::move(activate); }
    // What `open <id> <uri>` does: the URI reaches the application as the desktop opens a link.
    void setLinkOpener(std::function<void(const std::string&)> open) { openLink_ = std::move(open); }

private:
    static gboolean onInput(GIOChannel* channel, GIOCondition condition, gpointer self);
    void handleLine(const std::string& line);
    void generate(const std::string& id, const std::string& request);
    static void emit(const std::string& line);

    canvas::CanvasWebView::Coordinator& coordinator_;
    GenerationLauncher& launcher_;
    std::function<void()> quit_;
    std::function<std::string()> settingsReport_;
    std::function<bool(const std::string&)> activateAction_;
    std::function<void(const std::string&)> openLink_;
    GIOChannel* channel_ = nullptr;
    guint watch_ = 0;
    sigc::connection messages_;
    std::vector<sigc::connection> events_;
};

}  // namespace tamsel::app
