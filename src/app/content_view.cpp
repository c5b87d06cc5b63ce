/*
 * Lays the toolbars over a box that holds the web view and ties them to the models by signal
 * connections. The constructor places the widgets, creates the first web view and then connects
 * the signals; followCanvasSessions() adds the one that swaps the web view later. The window's
 * width goes from size_allocate_vfunc() to the model and comes back through toolbarWidth to the
 * bottom toolbar. The destructor cuts the connections before it takes the widgets apart.
 */
#include "app/content_view.hpp"

namespace tamsel::app {

// The credentials are moved into the bottom toolbar, so neither a later initialiser nor the body
// may read them from toolbars.
ContentView::ContentView(WebKitWebContext* context, canvas::CanvasWebView::Coordinator& coordinator,
                         ContentViewModel& model, Toolbars toolbars)
    : canvasView_(context, coordinator),
      coordinator_(coordinator),
      model_(model),
      bottomHolder_(Gtk::Orientation::HORIZONTAL),
      bottomToolbar_(toolbars.handler, ui::ToolbarEnvironment{toolbars.userDefaults, toolbars.currentCollectionId},
                     std::move(toolbars.credentials)),
      sideHolder_(Gtk::Orientation::VERTICAL),
      sideToolbar_(toolbars.handler, ui::ToolbarEnvironment{toolbars.userDefaults, toolbars.currentCollectionId}),
      navigation_(toolbars.handler, toolbars.collectionMenuState, toolbars.preferences, coordinator.canvasState()) {
    set_name("contentView");
    canvasHolder_.set_hexpand(true);
    canvasHolder_.set_vexpand(true);
    canvasHolder_.set_size_request(kMinimumCanvasWidth, kMinimumCanvasHeight);
    set_child(canvasHolder_);

    bottomHolder_.set_name(kBottomToolbarName);
    bottomHolder_.set_valign(Gtk::Align::END);
    // Fills the width less both margins: 1000 pixels leave 1000 - 2 * 16 = 968 for the toolbar.
    bottomHolder_.set_halign(Gtk::Align::FILL);
    bottomHolder_.set_margin_start(kToolbarMargin);
    bottomHolder_.set_margin_end(kToolbarMargin);
    bottomHolder_.set_margin_bottom(kToolbarMargin);
    bottomHolder_.append(bottomToolbar_);
    add_overlay(bottomHolder_);

    sideHolder_.set_name(kSideToolbarName);
    sideHolder_.set_halign(Gtk::Align::START);
    sideHolder_.set_valign(Gtk::Align::CENTER);
    sideHolder_.set_margin_start(kToolbarMargin);
    sideHolder_.append(sideToolbar_);
    add_overlay(sideHolder_);

    showNewWebView();
    connections_.push_back(
        model_.layoutEnabled.changed().connect([this](bool enabled) { updateSensitivity(enabled); }));
    // The connection above reports later changes; this applies the value the model holds now.
    updateSensitivity(model_.layoutEnabled.get());
    // The bottom toolbar shares out the window's width, taken only on a move of more than a device
    // pixel.
    connections_.push_back(
        model_.toolbarWidth.changed().connect([this](double width) { bottomToolbar_.setAvailableWidth(width); }));

    // What the handler answers follows the selection, the canvas's load and readiness, the
    // credentials and the resolution (which Gemini models may run); each change reads it again.
    canvas::CanvasStateModel& state = coordinator_.canvasState();
    // Generic, because the signals it is connected to carry different argument types, none of
    // which it needs.
    const auto refresh = [this](const auto&) { refreshToolbars(); };
    connections_.push_back(state.selectedShapesChanged().connect(refresh));
    connections_.push_back(state.isEditorReady.changed().connect(refresh));
    connections_.push_back(state.isLoadingSnapshot.changed().connect(refresh));
    connections_.push_back(state.loadSnapshotFailed.changed().connect(refresh));
    connections_.push_back(state.zoomPercentage.changed().connect(refresh));
    connections_.push_back(model_.hasAnyKeys.changed().connect(refresh));
    connections_.push_back(toolbars.handler.toggleBinding(records::ToggleOption::resolution).connectChanged(refresh));
}

void ContentView::refreshToolbars() {
    bottomToolbar_.refresh();
    sideToolbar_.refresh();
    navigation_.refresh();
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
    // The toolbars are members of this view, so they are taken out of their boxes while both still
    // exist.
    bottomHolder_.remove(bottomToolbar_);
    sideHolder_.remove(sideToolbar_);
    // Needs canvasView_, which is still alive here since members are destroyed after this body.
    if (webView_ != nullptr) canvasView_.dismantleView(webView_);
}

void ContentView::showNewWebView() {
    // Null on the first call, from the constructor, when there is nothing to take down.
    WebKitWebView* old = webView_;
    webView_ = canvasView_.makeView();
    GtkWidget* widget = GTK_WIDGET(webView_);
    gtk_widget_set_hexpand(widget, TRUE);
    gtk_widget_set_vexpand(widget, TRUE);
    if (old != nullptr) {
        // Dismantled before it leaves the box: the box's reference may be the last one, and
        // removing the widget would then destroy it.
        canvasView_.dismantleView(old);
        gtk_box_remove(canvasHolder_.gobj(), GTK_WIDGET(old));
    }
    gtk_box_append(canvasHolder_.gobj(), widget);
    // Called once the new view is in the box and webView_ already points to it.
    canvasView_.updateView(webView_);
}

void ContentView::updateSensitivity(bool enabled) {
    canvasHolder_.set_sensitive(enabled);
    bottomHolder_.set_sensitive(enabled);
    sideHolder_.set_sensitive(enabled);
    // Set separately because the navigation parts sit in the title bar, outside the holders whose
    // state their children inherit.
    navigation_.setSensitive(enabled);
}

void ContentView::size_allocate_vfunc(int width, int height, int baseline) {
    // The base class must run first, since it does the actual layout of the children; the model is
    // then told the width with the scale factor, which it needs to reckon in device pixels.
    ui::PopoverLayer::size_allocate_vfunc(width, height, baseline);
    model_.windowWidthChanged(width, get_scale_factor());
}

}  // namespace tamsel::app
