#include "app/automation.hpp"

#include <gdk/gdk.h>
#include <gtk/gtk.h>
#include <jsc/jsc.h>
#include <webkit/webkit.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/generation_launcher.hpp"
#include "canvas/bridge/javascript_call.hpp"
#include "platform/atomic_file.hpp"
#include "platform/base64.hpp"
#include "platform/data_url.hpp"
#include "platform/enum_text.hpp"
#include "platform/json.hpp"
#include "records/api_service.hpp"
#include "records/ruck_operation.hpp"
#include "tolms/models/model_registry.hpp"

// Last: Xlib defines macros (None, Bool, Status) that other headers use as names.
#ifdef GDK_WINDOWING_X11
#include <gdk/x11/gdkx.h>
#endif

namespace tamsel::app {
namespace {

struct Pending {
    std::string id;
    std::string path;
};

// Draws a shown window as it is on screen into a PNG; why not, when it could not.
std::optional<std::string> snapshotWidget(GtkWidget* window, const std::string& path) {
    if (window == nullptr) return "there is no such window";
    if (!gtk_widget_get_mapped(window)) return "the window is not shown";
    const int width = gtk_widget_get_width(window);
    const int height = gtk_widget_get_height(window);
    GdkPaintable* paintable = gtk_widget_paintable_new(window);
    GtkSnapshot* snapshot = gtk_snapshot_new();
    gdk_paintable_snapshot(paintable, GDK_SNAPSHOT(snapshot), width, height);
    GskRenderNode* node = gtk_snapshot_free_to_node(snapshot);
    g_object_unref(paintable);
    if (node == nullptr) return "the window drew nothing";
    GskRenderer* renderer = gtk_native_get_renderer(GTK_NATIVE(window));
    graphene_rect_t bounds = GRAPHENE_RECT_INIT(0.F, 0.F, static_cast<float>(width), static_cast<float>(height));
    GdkTexture* texture = renderer != nullptr ? gsk_renderer_render_texture(renderer, node, &bounds) : nullptr;
    gsk_render_node_unref(node);
    if (texture == nullptr) return "the window could not be rendered";
    const bool saved = gdk_texture_save_to_png(texture, path.c_str()) != FALSE;
    g_object_unref(texture);
    if (!saved) return "the picture could not be written to " + path;
    return std::nullopt;
}

// A picture asked for of a window, answered once it is drawn. A window between two frames (a page
// resizing, a field's glow changing) may draw nothing for a moment: it is tried again for up to
// two seconds before the answer says why it could not be drawn.
struct SnapshotRequest {
    std::string id;
    std::function<GtkWidget*()> window;
    std::string path;
    std::function<void(const std::string&)> answer;
    int triesLeft = 20;

    // Whether the request is answered.
    bool attempt() {
        const auto failure = snapshotWidget(window(), path);
        if (failure && --triesLeft > 0) return false;
        answer(failure ? "error " + id + " could not draw the window: " + *failure : "ok " + id);
        return true;
    }

    static void start(std::unique_ptr<SnapshotRequest> request) {
        if (request->attempt()) return;
        g_timeout_add_full(
            G_PRIORITY_DEFAULT, 100,
            [](gpointer data) -> gboolean {
                return static_cast<SnapshotRequest*>(data)->attempt() ? G_SOURCE_REMOVE : G_SOURCE_CONTINUE;
            },
            request.release(), [](gpointer data) { delete static_cast<SnapshotRequest*>(data); });
    }
};

// The first widget at or under `root` with that name, or the first shown one.
GtkWidget* firstNamed(GtkWidget* root, const std::string& name, bool shownOnly) {
    // Nothing under a widget that is not shown is shown.
    if (shownOnly && !gtk_widget_get_mapped(root)) return nullptr;
    if (name == gtk_widget_get_name(root)) return root;
    for (GtkWidget* child = gtk_widget_get_first_child(root); child != nullptr;
         child = gtk_widget_get_next_sibling(child))
        if (GtkWidget* found = firstNamed(child, name, shownOnly)) return found;
    return nullptr;
}

// The first widget of that name at or under `root`, preferring one that is shown: a control may
// stand in two places of a window (in a toolbar, and in the menu of the items that did not fit),
// one of them shown.
GtkWidget* widgetNamed(GtkWidget* root, const std::string& name) {
    if (GtkWidget* shown = firstNamed(root, name, true)) return shown;
    return firstNamed(root, name, false);
}

void collectText(GtkWidget* widget, std::string& text);

// The first button at or under `root` whose shown labels or tooltip read `text` (a button that
// shows only an icon says what it does in its tooltip).
GtkWidget* buttonReading(GtkWidget* root, const std::string& text) {
    if (GTK_IS_BUTTON(root)) {
        std::string shown;
        collectText(root, shown);
        const char* tooltip = gtk_widget_get_tooltip_text(root);
        if (shown == text || (tooltip != nullptr && text == tooltip)) return root;
    }
    for (GtkWidget* child = gtk_widget_get_first_child(root); child != nullptr;
         child = gtk_widget_get_next_sibling(child))
        if (GtkWidget* found = buttonReading(child, text)) return found;
    return nullptr;
}

// The first widget of that name in the process's windows, preferring one that is shown. A control
// made of segments that carry no name of their own (a toggle's two halves) is reached by its name
// and a segment's text or tooltip: "<name>/<text>".
GtkWidget* findWidget(const std::string& name) {
    if (const auto slash = name.find('/'); slash != std::string::npos) {
        GtkWidget* control = findWidget(name.substr(0, slash));
        return control != nullptr ? buttonReading(control, name.substr(slash + 1)) : nullptr;
    }
    GListModel* toplevels = gtk_window_get_toplevels();
    GtkWidget* hidden = nullptr;
    for (guint i = 0; i < g_list_model_get_n_items(toplevels); ++i) {
        auto* window = static_cast<GtkWidget*>(g_list_model_get_item(toplevels, i));
        GtkWidget* found = widgetNamed(window, name);
        g_object_unref(window);
        if (found != nullptr && gtk_widget_get_mapped(found)) return found;
        if (found != nullptr && hidden == nullptr) hidden = found;
    }
    return hidden;
}

// The text of the widget's shown labels, in order, separated by spaces.
void collectText(GtkWidget* widget, std::string& text) {
    if (!gtk_widget_get_mapped(widget)) return;
    if (GTK_IS_LABEL(widget)) {
        if (!text.empty()) text += ' ';
        text += gtk_label_get_text(GTK_LABEL(widget));
    }
    for (GtkWidget* child = gtk_widget_get_first_child(widget); child != nullptr;
         child = gtk_widget_get_next_sibling(child))
        collectText(child, text);
}

// Whether one of the widget's shown labels is cut short with "…".
bool anyTextEllipsized(GtkWidget* widget) {
    if (!gtk_widget_get_mapped(widget)) return false;
    if (GTK_IS_LABEL(widget) && pango_layout_is_ellipsized(gtk_label_get_layout(GTK_LABEL(widget)))) return true;
    for (GtkWidget* child = gtk_widget_get_first_child(widget); child != nullptr;
         child = gtk_widget_get_next_sibling(child))
        if (anyTextEllipsized(child)) return true;
    return false;
}

// Activates the widget as a click would; why not, when it could not.
std::optional<std::string> clickWidget(GtkWidget* widget) {
    if (!gtk_widget_get_mapped(widget)) return "is not shown";
    if (!gtk_widget_is_sensitive(widget)) return "is disabled";
    if (GTK_IS_CHECK_BUTTON(widget)) {
        gtk_check_button_set_active(GTK_CHECK_BUTTON(widget), !gtk_check_button_get_active(GTK_CHECK_BUTTON(widget)));
    } else if (GTK_IS_MENU_BUTTON(widget)) {
        // As its button toggles: an open menu closes.
        GtkPopover* menu = gtk_menu_button_get_popover(GTK_MENU_BUTTON(widget));
        if (menu != nullptr && gtk_widget_get_visible(GTK_WIDGET(menu))) {
            gtk_menu_button_popdown(GTK_MENU_BUTTON(widget));
        } else {
            gtk_menu_button_popup(GTK_MENU_BUTTON(widget));
        }
    } else if (GTK_IS_BUTTON(widget)) {
        g_signal_emit_by_name(widget, "clicked");
    } else if (GTK_IS_EDITABLE(widget)) {
        // Return in the field: its window's default button.
        if (!gtk_widget_activate_action(widget, "default.activate", nullptr)) return "has no default button";
    } else if (!gtk_widget_activate(widget)) {
        return "cannot be clicked";
    }
    return std::nullopt;
}

// The icon names of the shown images inside the widget, in order, and those of them that the
// display's icon theme does not have: GTK draws those as its "image-missing" picture.
void collectIcons(GtkWidget* widget, nlohmann::json& icons, nlohmann::json& missing) {
    if (!gtk_widget_get_mapped(widget)) return;
    if (GTK_IS_IMAGE(widget) && gtk_image_get_storage_type(GTK_IMAGE(widget)) == GTK_IMAGE_ICON_NAME) {
        const std::string name = gtk_image_get_icon_name(GTK_IMAGE(widget));
        icons.push_back(name);
        GtkIconTheme* theme = gtk_icon_theme_get_for_display(gtk_widget_get_display(widget));
        if (name == "image-missing" || !gtk_icon_theme_has_icon(theme, name.c_str())) missing.push_back(name);
    }
    for (GtkWidget* child = gtk_widget_get_first_child(widget); child != nullptr;
         child = gtk_widget_get_next_sibling(child))
        collectIcons(child, icons, missing);
}

// Where a shown widget lies on its window's surface, and which X window that surface is, so that a
// test can click it and type into it through the display server as a person does.
void addPlacement(GtkWidget* widget, nlohmann::json& state) {
    GtkNative* native = gtk_widget_get_native(widget);
    graphene_rect_t bounds;
    if (native == nullptr || !gtk_widget_get_mapped(widget) ||
        !gtk_widget_compute_bounds(widget, GTK_WIDGET(native), &bounds))
        return;
    double dx = 0;
    double dy = 0;
    gtk_native_get_surface_transform(native, &dx, &dy);
    state["bounds"] = {{"x", bounds.origin.x + dx},
                       {"y", bounds.origin.y + dy},
                       {"width", bounds.size.width},
                       {"height", bounds.size.height}};
    state["windowWidth"] = gtk_widget_get_width(GTK_WIDGET(native));
    state["windowHeight"] = gtk_widget_get_height(GTK_WIDGET(native));
#ifdef GDK_WINDOWING_X11
    GdkSurface* surface = gtk_native_get_surface(native);
    if (surface != nullptr && GDK_IS_X11_SURFACE(surface))
        state["xWindow"] = static_cast<std::uint64_t>(gdk_x11_surface_get_xid(surface));
    // A test on another display (the application run in a session of its own) cannot read it there.
    state["xDisplay"] = gdk_display_get_name(gtk_widget_get_display(widget));
#endif
}

std::vector<std::string> cssClasses(GtkWidget* widget) {
    std::vector<std::string> classes;
    if (widget == nullptr) return classes;
    char** names = gtk_widget_get_css_classes(widget);
    for (char** name = names; name != nullptr && *name != nullptr; ++name) classes.emplace_back(*name);
    g_strfreev(names);
    return classes;
}

// A widget as a test reads it: its text (an entry's, a check button's state, or its shown labels'),
// whether it is shown and enabled, whether a shown label of it is cut short, its style classes and
// its parent's, the icons it shows and where it lies.
std::string widgetState(GtkWidget* widget) {
    std::string text;
    if (GTK_IS_EDITABLE(widget))
        text = gtk_editable_get_text(GTK_EDITABLE(widget));
    else if (GTK_IS_CHECK_BUTTON(widget))
        text = gtk_check_button_get_active(GTK_CHECK_BUTTON(widget)) ? "true" : "false";
    else
        collectText(widget, text);
    nlohmann::json state{{"found", true},
                         {"text", text},
                         {"visible", gtk_widget_is_visible(widget) != FALSE},
                         {"mapped", gtk_widget_get_mapped(widget) != FALSE},
                         {"sensitive", gtk_widget_is_sensitive(widget) != FALSE},
                         {"ellipsized", anyTextEllipsized(widget)},
                         {"focused", (gtk_widget_get_state_flags(widget) & GTK_STATE_FLAG_FOCUS_WITHIN) != 0},
                         {"classes", cssClasses(widget)},
                         {"parentClasses", cssClasses(gtk_widget_get_parent(widget))}};
    if (GTK_IS_TOGGLE_BUTTON(widget))
        state["active"] = gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(widget)) != FALSE;
    nlohmann::json icons = nlohmann::json::array();
    nlohmann::json missing = nlohmann::json::array();
    collectIcons(widget, icons, missing);
    state["icons"] = std::move(icons);
    state["missingIcons"] = std::move(missing);
    addPlacement(widget, state);
    return state.dump();
}

std::pair<std::string, std::string> splitFirst(std::string_view text) {
    const auto space = text.find(' ');
    if (space == std::string_view::npos) return {std::string(text), {}};
    return {std::string(text.substr(0, space)), std::string(text.substr(space + 1))};
}

}  // namespace

bool Automation::enabled() {
    const char* value = std::getenv("TAMSEL_AUTOMATION");
    return value != nullptr && std::string_view(value) == "1";
}

void Automation::configureNetwork() {
    const char* proxy = std::getenv("TAMSEL_AUTOMATION_PROXY");
    if (proxy == nullptr || *proxy == '\0') return;
    WebKitNetworkProxySettings* settings = webkit_network_proxy_settings_new(proxy, nullptr);
    webkit_network_session_set_proxy_settings(webkit_network_session_get_default(), WEBKIT_NETWORK_PROXY_MODE_CUSTOM,
                                              settings);
    webkit_network_proxy_settings_free(settings);
}

Automation::Automation(canvas::CanvasWebView::Coordinator& coordinator, GenerationLauncher& launcher,
                       std::function<void()> quit)
    : coordinator_(coordinator), launcher_(launcher), quit_(std::move(quit)) {
    messages_ = coordinator_.channel().messageReceived.connect(
        [](const std::string& name, const std::string& body) { emit("message " + name + " " + body); });
    // What the canvas did with its collection file, so that a test knows when the page holds the
    // collection and when the file holds the page.
    auto& session = coordinator_.saveSession();
    events_.push_back(session.snapshotLoaded.connect([](const std::string&) { emit("event canvasLoaded {}"); }));
    events_.push_back(session.loadFailed.connect([](const canvas::LoadFailure& failure) {
        emit("event canvasLoadFailed " + nlohmann::json(failure.reason).dump());
    }));
    events_.push_back(session.saveFinished.connect(
        [](bool saved) { emit(std::string("event canvasSaved ") + (saved ? "true" : "false")); }));
    channel_ = g_io_channel_unix_new(0);
    g_io_channel_set_encoding(channel_, nullptr, nullptr);
    watch_ = g_io_add_watch(channel_, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR), &onInput, this);
}

Automation::~Automation() {
    messages_.disconnect();
    for (auto& connection : events_) connection.disconnect();
    if (watch_ != 0) g_source_remove(watch_);
    if (channel_ != nullptr) g_io_channel_unref(channel_);
}

void Automation::credentialsLoaded(bool any) {
    emit(std::string("event credentialsLoaded ") + (any ? "true" : "false"));
}

void Automation::event(const std::string& name, const std::string& jsonBody) {
    emit("event " + name + " " + jsonBody);
}

void Automation::emit(const std::string& line) {
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

gboolean Automation::onInput(GIOChannel* channel, GIOCondition condition, gpointer data) {
    auto* self = static_cast<Automation*>(data);
    if ((condition & G_IO_IN) != 0) {
        gchar* line = nullptr;
        gsize length = 0;
        const GIOStatus status = g_io_channel_read_line(channel, &line, &length, nullptr, nullptr);
        if (status == G_IO_STATUS_NORMAL && line != nullptr) {
            std::string text(line, length);
            g_free(line);
            while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
            self->handleLine(text);
            return G_SOURCE_CONTINUE;
        }
        g_free(line);
        if (status == G_IO_STATUS_AGAIN) return G_SOURCE_CONTINUE;
    }
    // The driver went away: nothing will ever ask this process to quit, so quit now.
    self->watch_ = 0;
    self->quit_();
    return G_SOURCE_REMOVE;
}

void Automation::handleLine(const std::string& line) {
    auto [command, rest] = splitFirst(line);
    if (command == "quit") {
        quit_();
        return;
    }
    auto [id, argument] = splitFirst(rest);
    // The surface that shows the named widget (an alert, a dialog, an open menu), drawn as the
    // windows are.
    if (command == "widget-window-snapshot") {
        auto [name, path] = splitFirst(argument);
        const auto window = [name] {
            GtkWidget* widget = findWidget(name);
            GtkNative* native = widget != nullptr ? gtk_widget_get_native(widget) : nullptr;
            return native != nullptr ? GTK_WIDGET(native) : nullptr;
        };
        SnapshotRequest::start(std::make_unique<SnapshotRequest>(
            SnapshotRequest{id, window, path, [](const std::string& line) { emit(line); }}));
        return;
    }
    if (command == "settings" || command == "action" || command == "open") {
        if (command == "settings" && settingsReport_) {
            emit("result " + id + " " + settingsReport_());
        } else if (command == "action" && activateAction_) {
            const bool found = activateAction_(argument);
            emit(found ? "ok " + id : "error " + id + " no such action");
        } else if (command == "open" && openLink_) {
            openLink_(argument);
            emit("ok " + id);
        } else {
            emit("error " + id + " not available");
        }
        return;
    }
    if (command == "generate") {
        generate(id, argument);
        return;
    }
    if (command == "click" || command == "widget" || command == "type") {
        auto [name, text] = command == "type" ? splitFirst(argument) : std::pair{argument, std::string()};
        GtkWidget* widget = findWidget(name);
        if (widget == nullptr && command == "widget") {
            emit("result " + id + " " + nlohmann::json{{"found", false}}.dump());
            return;
        }
        if (widget == nullptr) {
            emit("error " + id + " no widget named " + name);
            return;
        }
        if (command == "type") {
            if (!GTK_IS_EDITABLE(widget) || !gtk_widget_is_sensitive(widget)) {
                emit("error " + id + " " + name + " takes no text");
                return;
            }
            gtk_editable_set_text(GTK_EDITABLE(widget), text.c_str());
            emit("ok " + id);
            return;
        }
        if (command == "widget") {
            emit("result " + id + " " + widgetState(widget));
            return;
        }
        const auto refused = clickWidget(widget);
        emit(refused ? "error " + id + " " + name + " " + *refused : "ok " + id);
        return;
    }
    WebKitWebView* view = coordinator_.webView();
    if (view == nullptr) {
        emit("error " + id + " no web view");
        return;
    }
    if (command == "eval") {
        webkit_web_view_evaluate_javascript(
            view, argument.c_str(), -1, nullptr, nullptr, nullptr,
            [](GObject* source, GAsyncResult* result, gpointer data) {
                std::unique_ptr<Pending> pending(static_cast<Pending*>(data));
                GError* error = nullptr;
                JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &error);
                if (value == nullptr) {
                    emit("error " + pending->id + " " + (error != nullptr ? error->message : "no result"));
                    g_clear_error(&error);
                    return;
                }
                const std::string json = canvas::jsonTextOf(value).value_or("null");
                g_object_unref(value);
                emit("result " + pending->id + " " + json);
            },
            new Pending{id, {}});
    } else if (command == "call") {
        auto [function, arguments] = splitFirst(argument);
        coordinator_.channel().callByName(function, arguments, [id](std::expected<std::string, std::string> answer) {
            emit(answer ? "result " + id + " " + *answer : "error " + id + " " + answer.error());
        });
    } else if (command == "insert") {
        // Files as a drop or the open chooser bring them: imported, then placed in the middle of
        // the view.
        const auto paths = platform::parseJson(argument).value_or(nullptr);
        if (!paths.is_array() || !std::ranges::all_of(paths, [](const auto& path) { return path.is_string(); })) {
            emit("error " + id + " expected a JSON array of file paths");
            return;
        }
        std::vector<std::filesystem::path> files;
        for (const auto& path : paths) files.emplace_back(path.template get<std::string>());
        coordinator_.mediaInsertion().insertMediaFiles(
            std::move(files), canvas::viewCentre(view),
            [id](std::size_t placed) { emit("result " + id + " " + std::to_string(placed)); });
    } else if (command == "copy") {
        // As the person's copy: the web view's own command, which the page takes as a copy.
        webkit_web_view_execute_editing_command(view, WEBKIT_EDITING_COMMAND_COPY);
        emit("ok " + id);
    } else if (command == "paste") {
        // As the Paste command: the canvas pastes what it takes itself, the web view the rest.
        auto viewPaste = [&coordinator = coordinator_] {
            if (WebKitWebView* shown = coordinator.webView())
                webkit_web_view_execute_editing_command(shown, WEBKIT_EDITING_COMMAND_PASTE);
        };
        const bool own = coordinator_.canvasPaste().paste(viewPaste);
        if (!own) viewPaste();
        emit("result " + id + (own ? " true" : " false"));
    } else if (command == "snapshot") {
        webkit_web_view_get_snapshot(
            view, WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr,
            [](GObject* source, GAsyncResult* result, gpointer data) {
                std::unique_ptr<Pending> pending(static_cast<Pending*>(data));
                GError* error = nullptr;
                GdkTexture* texture = webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(source), result, &error);
                if (texture == nullptr) {
                    emit("error " + pending->id + " " + (error != nullptr ? error->message : "no image"));
                    g_clear_error(&error);
                    return;
                }
                const bool saved = gdk_texture_save_to_png(texture, pending->path.c_str());
                g_object_unref(texture);
                emit(saved ? "ok " + pending->id : "error " + pending->id + " could not write " + pending->path);
            },
            new Pending{id, argument});
    } else if (command == "selection-snapshot") {
        // The picture a screenshot job would take of the selection, written as the file it encodes.
        coordinator_.captureSelectionSnapshot([id, path = argument](std::optional<jobs::SelectionSnapshotImage> image) {
            const auto components = image ? platform::DataURLComponents::parse(image->dataURL) : std::nullopt;
            const auto bytes = components ? platform::base64DecodeToString(components->base64Payload) : std::nullopt;
            if (!bytes) {
                emit("error " + id + " no picture of the selection");
                return;
            }
            const bool saved = platform::writeFileAtomically(path, *bytes).has_value();
            emit(saved ? "ok " + id : "error " + id + " could not write " + path);
        });
    } else {
        emit("error " + id + " unknown command " + command);
    }
}

namespace {

std::optional<records::RuckOperation> operationNamed(const std::string& name, std::size_t imageCount) {
    using records::RuckOperation;
    if (name == "generateText") return RuckOperation::generateText();
    if (name == "generateImage") return RuckOperation::generateImage();
    if (name == "generateVideo") return RuckOperation::generateVideo();
    if (name == "generateTransition") return RuckOperation::generateTransition(imageCount);
    if (name == "screenshot") return RuckOperation::screenshot();
    if (name == "compose") return RuckOperation::compose();
    return std::nullopt;
}

}  // namespace

void Automation::generate(const std::string& id, const std::string& request) {
    const auto json = platform::parseJson(request).value_or(nullptr);
    if (!json.is_object()) {
        emit("error " + id + " the request is no JSON object");
        return;
    }
    const auto text = [&json](const char* key) -> std::optional<std::string> {
        const auto found = json.find(key);
        if (found == json.end() || !found->is_string()) return std::nullopt;
        return found->get<std::string>();
    };
    std::expected<void, std::string> started;
    if (const auto library = text("libraryModel")) {
        started = launcher_.generate(tolms::ModelRegistry::model(*library));
    } else {
        const auto count = json.find("imageCount");
        const std::size_t imageCount =
            count != json.end() && count->is_number_unsigned() ? count->get<std::size_t>() : 0;
        const auto operation = operationNamed(text("operation").value_or(""), imageCount);
        const auto service = platform::fromRawValue<records::APIService>(text("service").value_or(""));
        if (!operation || !service) {
            emit("error " + id + " unknown operation or service");
            return;
        }
        started = launcher_.generate(*operation, *service, text("model"));
    }
    emit(started ? "ok " + id : "error " + id + " " + started.error());
}

}  // namespace tamsel::app
