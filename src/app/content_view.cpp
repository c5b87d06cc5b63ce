#include "app/content_view.hpp"

namespace tamsel::app {

ContentView::ContentView(WebKitWebContext* context, canvas::CanvasWebView::Coordinator& coordinator,
                         ContentViewModel& model)
    : canvasView_(context, coordinator),
      coordinator_(coordinator),
      model_(model),
      bottomToolbar_(Gtk::Orientation::HORIZONTAL),
      sideToolbar_(Gtk::Orientation::VERTICAL),
      titleBar_(Gtk::Orientation::HORIZONTAL) {
    set_name("contentView");
    canvasHolder_.set_hexpand(true);
    canvasHolder_.set_vexpand(true);
    canvasHolder_.set_size_request(kMinimumCanvasWidth, kMinimumCanvasHeight);
    set_child(canvasHolder_);

    bottomToolbar_.set_name(kBottomToolbarName);
    bottomToolbar_.set_valign(Gtk::Align::END);
    bottomToolbar_.set_halign(Gtk::Align::FILL);
    bottomToolbar_.set_margin_start(kToolbarMargin);
    bottomToolbar_.set_margin_end(kToolbarMargin);
    bottomToolbar_.set_margin_bottom(kToolbarMargin);
    add_overlay(bottomToolbar_);

    sideToolbar_.set_name(kSideToolbarName);
    sideToolbar_.set_halign(Gtk::Align::START);
    sideToolbar_.set_valign(Gtk::Align::CENTER);
    sideToolbar_.set_margin_start(kToolbarMargin);
    add_overlay(sideToolbar_);

    titleBar_.set_name(kTitleBarName);

    showNewWebView();
    connections_.push_back(
        model_.layoutEnabled.changed().connect([this](bool enabled) { updateSensitivity(enabled); }));
    updateSensitivity(model_.layoutEnabled.get());
}

void ContentView::followCanvasSessions(workspace::WorkspacePreferencesStore& preferences) {
    connections_.push_back(preferences.canvasSessionId().changed().connect([this](const platform::Uuid&) {
        // The new web view reports again when its editor is ready.
        coordinator_.canvasState().isEditorReady.set(false);
        showNewWebView();
    }));
}

ContentView::~ContentView() {
    for (auto& connection : connections_) connection.disconnect();
    if (webView_ != nullptr) canvasView_.dismantleView(webView_);
}

void ContentView::showNewWebView() {
    WebKitWebView* old = webView_;
    webView_ = canvasView_.makeView();
    GtkWidget* widget = GTK_WIDGET(webView_);
    gtk_widget_set_hexpand(widget, TRUE);
    gtk_widget_set_vexpand(widget, TRUE);
    if (old != nullptr) {
        canvasView_.dismantleView(old);
        gtk_box_remove(canvasHolder_.gobj(), GTK_WIDGET(old));
    }
    gtk_box_append(canvasHolder_.gobj(), widget);
    canvasView_.updateView(webView_);
}

void ContentView::updateSensitivity(bool enabled) {
    canvasHolder_.set_sensitive(enabled);
    bottomToolbar_.set_sensitive(enabled);
    sideToolbar_.set_sensitive(enabled);
    titleBar_.set_sensitive(enabled);
}

void ContentView::size_allocate_vfunc(int width, int height, int baseline) {
    Gtk::Overlay::size_allocate_vfunc(width, height, baseline);
    model_.windowWidthChanged(width, get_scale_factor());
}

}  // namespace tamsel::app
