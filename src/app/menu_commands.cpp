/*
 * Turns menu items and shortcuts into named application actions and sends an edit command to
 * whatever holds the keyboard when it fires. A table gives every edit command its action name, its
 * key and the names under which text widgets and the web view know it. Construction registers the
 * actions, builds the menu that refers to them by name, then sets which are enabled; signals from
 * the canvas selection, the active window and the updater repeat that last step. Activating an
 * edit action leads to perform, which tries the focused widget first and the canvas afterwards.
 * The installed object belongs to the application, because the action callbacks hold a plain
 * pointer to it.
 */
#include "app/menu_commands.hpp"

#include <webkit/webkit.h>

#include <memory>
#include <optional>
#include <string>

#include "canvas/bridge/page_messages.hpp"
#include "canvas/model/page_contract.hpp"
#include "platform/logger.hpp"

namespace tamsel::app {
namespace {

namespace functions = canvas::page::functions;

const platform::Logger& logger() {
    static const platform::Logger instance{platform::Logger::defaultSubsystem(), "MenuCommands"};
    return instance;
}

struct CommandNames {
    const char* action;       // of the application
    const char* accelerator;  // nothing: none
    const char* textAction;   // the text widgets' own action
    const char* webCommand;   // the web view's editing command
};

// A new command needs a row here before it joins kEditCommands: the fallback after the switch
// returns null names, and addActions builds a std::string from them.
CommandNames namesOf(EditCommand command) {
    switch (command) {
        case EditCommand::undo:
            return {"undo", "<Control>z", "text.undo", WEBKIT_EDITING_COMMAND_UNDO};
        case EditCommand::redo:
            return {"redo", "<Control><Shift>z", "text.redo", WEBKIT_EDITING_COMMAND_REDO};
        case EditCommand::cut:
            return {"cut", "<Control>x", "clipboard.cut", WEBKIT_EDITING_COMMAND_CUT};
        case EditCommand::copy:
            return {"copy", "<Control>c", "clipboard.copy", WEBKIT_EDITING_COMMAND_COPY};
        case EditCommand::paste:
            return {"paste", "<Control>v", "clipboard.paste", WEBKIT_EDITING_COMMAND_PASTE};
        case EditCommand::selectAll:
            return {"select-all", "<Control>a", "selection.select-all", WEBKIT_EDITING_COMMAND_SELECT_ALL};
    }
    return {};
}

// Drives the registration in addActions. A command left out gets no action and no key, even if a
// menu item names it.
constexpr EditCommand kEditCommands[] = {EditCommand::undo, EditCommand::redo,  EditCommand::cut,
                                         EditCommand::copy, EditCommand::paste, EditCommand::selectAll};

// The accel attribute is merely the key text shown beside the label. The working key is bound
// through set_accel_for_action, so the two strings have to be changed together.
Glib::RefPtr<Gio::MenuItem> item(const Glib::ustring& label, const Glib::ustring& action, const char* accel = nullptr) {
    auto entry = Gio::MenuItem::create(label, action);
    if (accel != nullptr) entry->set_attribute_value("accel", Glib::Variant<Glib::ustring>::create(accel));
    return entry;
}

}  // namespace

MenuCommands::MenuCommands(Gtk::Application& application, canvas::CanvasWebView::Coordinator& coordinator,
                           accounts::UpdaterWrapper* updater)
    : application_(application), coordinator_(coordinator), updater_(updater) {
    // The order matters: updateEnabled dereferences the action pointers that addActions fills in.
    // It is called once by hand because the signals report later changes, not the state at the
    // start.
    addActions();
    buildMenu();
    updateEnabled();
}

// The slots are lambdas holding a plain this, which sigc++ cannot track, so a signal emitted after
// destruction would call into a deleted object unless they are disconnected here.
MenuCommands::~MenuCommands() {
    for (auto& connection : connections_) connection.disconnect();
}

void MenuCommands::install(Gtk::Application& application, canvas::CanvasWebView::Coordinator& coordinator,
                           accounts::UpdaterWrapper* updater) {
    // Owned by a bare pointer until it is attached to the application below, whose finalization
    // runs the delete. Attaching under the same key a second time would delete the earlier
    // instance.
    auto* commands = new MenuCommands(application, coordinator, updater);
    application.set_menubar(commands->menuBar());
    // Kept with the application, which outlives every activation of its actions.
    g_object_set_data_full(
        G_OBJECT(application.gobj()), "tamsel-menu-commands", commands,
        +[](gpointer data) { delete static_cast<MenuCommands*>(data); });
}

void MenuCommands::addActions() {
    for (const EditCommand command : kEditCommands) {
        const CommandNames names = namesOf(command);
        auto action = application_.add_action(names.action, [this, command] { perform(command); });
        // An action is added under its bare name but addressed with the "app." prefix, so "undo"
        // is registered and "app.undo" gets the key.
        application_.set_accel_for_action(std::string("app.") + names.action, names.accelerator);
        // These two are kept because updateEnabled switches them; the other edit actions stay
        // enabled and decide in perform whether there is anything to do.
        if (command == EditCommand::cut) cut_ = action;
        if (command == EditCommand::copy) copy_ = action;
    }
    exportSelection_ =
        application_.add_action("export-selection", [this] { coordinator_.selectionExport().exportSelectedTolms(); });
    application_.set_accel_for_action("app.export-selection", "<Control><Shift>e");
    checkForUpdates_ = application_.add_action("check-for-updates", [this] {
        if (updater_ != nullptr) updater_->checkForUpdates();
    });
    application_.add_action("walkthrough", [this] {
        if (!coordinator_.openInBrowser) return;
        coordinator_.openInBrowser(std::string(kWalkthroughUrl), [](std::optional<std::string> failure) {
            if (failure) logger().error("Could not open the walkthrough: " + *failure);
        });
    });

    // A new condition in updateEnabled needs its own connection here, or the menu keeps a stale
    // state until one of these signals happens to fire.
    connections_.push_back(coordinator_.canvasState().selectedShapesChanged().connect(
        [this](const std::vector<canvas::TldrawShape>&) { updateEnabled(); }));
    connections_.push_back(application_.property_active_window().signal_changed().connect([this] { updateEnabled(); }));
    if (updater_ != nullptr) {
        connections_.push_back(updater_->canCheckForUpdates().changed().connect([this](bool) { updateEnabled(); }));
    }
}

// Items find their actions by name, so a misspelt name compiles and leaves a dead item. Unlabelled
// sections set the groups apart within a submenu.
void MenuCommands::buildMenu() {
    menuBar_ = Gio::Menu::create();

    auto application = Gio::Menu::create();
    auto updates = Gio::Menu::create();
    updates->append_item(item("Check for Updates...", "app.check-for-updates"));
    application->append_section(updates);
    auto quit = Gio::Menu::create();
    quit->append_item(item("Quit", "app.quit", "<Control>q"));
    application->append_section(quit);
    menuBar_->append_submenu("Tamsel", application);

    auto edit = Gio::Menu::create();
    auto history = Gio::Menu::create();
    history->append_item(item("Undo", "app.undo", "<Control>z"));
    history->append_item(item("Redo", "app.redo", "<Control><Shift>z"));
    edit->append_section(history);
    auto pasteboard = Gio::Menu::create();
    pasteboard->append_item(item("Cut", "app.cut", "<Control>x"));
    pasteboard->append_item(item("Copy", "app.copy", "<Control>c"));
    pasteboard->append_item(item("Paste", "app.paste", "<Control>v"));
    edit->append_section(pasteboard);
    auto selection = Gio::Menu::create();
    selection->append_item(item("Select All", "app.select-all", "<Control>a"));
    edit->append_section(selection);
    auto exporting = Gio::Menu::create();
    exporting->append_item(item("Export Selection", "app.export-selection", "<Control><Shift>e"));
    edit->append_section(exporting);
    menuBar_->append_submenu("Edit", edit);

    auto help = Gio::Menu::create();
    help->append_item(item("Tamsel Walkthrough", "app.walkthrough"));
    menuBar_->append_submenu("Help", help);
}

bool MenuCommands::hasSelection() const {
    return !coordinator_.canvasState().selectedShapes().empty();
}

bool MenuCommands::canvasWindowActive() const {
    WebKitWebView* view = coordinator_.webView();
    const Gtk::Window* active = application_.get_active_window();
    // A web view not placed in a window has a null root, which never equals the non-null active
    // window, so the answer is then false.
    return view != nullptr && active != nullptr &&
           gtk_widget_get_root(GTK_WIDGET(view)) == GTK_ROOT(const_cast<GtkWindow*>(active->gobj()));
}

void MenuCommands::updateEnabled() {
    // With no shapes selected, an active canvas window gives false, while another active window
    // gives true, so its text fields can still use the actions. With two shapes selected the
    // result is true in either window.
    const bool copyable = !(canvasWindowActive() && !hasSelection());
    cut_->set_enabled(copyable);
    copy_->set_enabled(copyable);
    exportSelection_->set_enabled(hasSelection());
    checkForUpdates_->set_enabled(updater_ != nullptr && updater_->canCheckForUpdates().get());
}

// Works by elimination, returning at the first taker. For Undo with a button focused in the canvas
// window, the button offers no "text.undo", so the call falls through to the switch and the page
// is asked to undo. Without an active window, focus is null and no branch acts.
void MenuCommands::perform(EditCommand command) {
    const CommandNames names = namesOf(command);
    Gtk::Window* active = application_.get_active_window();
    GtkWidget* focus = active != nullptr ? gtk_window_get_focus(active->gobj()) : nullptr;
    // A text field, or a widget inside one, edits its own text. Select All is done here rather than
    // through the field's action: the field leaves that action disabled after the program replaced
    // its text, and a disabled action does nothing, while the key still never reaches the field.
    if (command == EditCommand::selectAll && focus != nullptr && GTK_IS_EDITABLE(focus)) {
        // The end position -1 means the end of the text. GtkTextView is not a GtkEditable, so it
        // skips this branch and is served by its own action below.
        gtk_editable_select_region(GTK_EDITABLE(focus), 0, -1);
        return;
    }
    // The lookup climbs from the focused widget through its parents and returns false when none
    // has the action, which is what lets the command go on to the canvas.
    if (focus != nullptr && gtk_widget_activate_action(focus, names.textAction, nullptr)) return;

    WebKitWebView* view = coordinator_.webView();
    const bool canvasFocused = view != nullptr && focus != nullptr &&
                               (focus == GTK_WIDGET(view) || gtk_widget_is_ancestor(focus, GTK_WIDGET(view)));
    // Keys typed on the canvas never come here: the page takes them in order with the others. A menu
    // item clicked comes after everything typed, so the page's report of its editing holds by then.
    // Undo, redo and select all ask the page, which knows whether the text has a step of its own.
    const bool editingText = canvasFocused && canvas::PageMessages::isEditingText(view);
    switch (command) {
        case EditCommand::cut:
        case EditCommand::copy:
            if (canvasFocused) webkit_web_view_execute_editing_command(view, names.webCommand);
            return;
        case EditCommand::paste:
            if (editingText) {
                webkit_web_view_execute_editing_command(view, names.webCommand);
            } else if (canvasWindowActive()) {
                // A control of the window may hold the keyboard (a menu just closed, the canvas is
                // made anew for another collection): what is pasted there goes onto the canvas.
                coordinator_.pasteOntoCanvas();
            }
            return;
        case EditCommand::undo:
            // Needs the canvas window to be active but not the web view to be focused, so it still
            // works while another control of that window has the keyboard.
            if (canvasWindowActive()) coordinator_.channel().call<functions::TldrawUndo>({});
            return;
        case EditCommand::redo:
            if (canvasWindowActive()) coordinator_.channel().call<functions::TldrawRedo>({});
            return;
        case EditCommand::selectAll:
            if (canvasWindowActive()) coordinator_.channel().call<functions::TldrawSelectAll>({});
            return;
    }
}

}  // namespace tamsel::app
