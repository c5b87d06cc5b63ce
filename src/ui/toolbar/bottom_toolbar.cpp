#include "ui/toolbar/bottom_toolbar.hpp"

#include <algorithm>

#include "ui/toolbar/toolbar_button.hpp"

namespace tamsel::ui {

BottomToolbar::BottomToolbar(ToolbarActionHandler& handler, CredentialSource credentials)
    : Glib::ObjectBase("TamselBottomToolbar"),  // a type of its own, so its measuring is ours
      row_(Gtk::Orientation::HORIZONTAL, 8) {
    set_name("toolbar.bottom");
    set_overflow(Gtk::Overflow::HIDDEN);
    set_hexpand(true);
    row_.set_halign(Gtk::Align::CENTER);
    row_.set_valign(Gtk::Align::START);
    services_ = Gtk::make_managed<ServicesGroup>(handler, std::move(credentials));
    settingsSlot_ = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 0);
    settingsSlot_->set_name("toolbar.settingsGroupSlot");
    settingsSlot_->set_valign(Gtk::Align::START);
    row_.append(*services_);
    row_.append(*settingsSlot_);
    row_.insert_at_end(*this);
    // The toolbar is drawn light whatever the desktop's scheme.
    add_css_class("tamsel-light");
    servicesWidth_ = viewModel_.availableWidthForServices.changed().connect(
        [this](double width) { services_->setAvailableWidth(width); });
}

BottomToolbar::BottomToolbar(ToolbarActionHandler& handler, const ToolbarEnvironment& environment,
                             CredentialSource credentials)
    : BottomToolbar(handler, std::move(credentials)) {
    // Its width goes to the arithmetic at once: the services group fits again around it.
    settings_ = Gtk::make_managed<SettingsButtonGroup>(
        handler, environment,
        [this](double width) {
            viewModel_.threshold = devicePixel(*this);
            viewModel_.setSettingsWidth(width);
        },
        viewModel_.settingsWidth());
    settingsSlot_->append(*settings_);
}

BottomToolbar::~BottomToolbar() {
    pendingWidth_.disconnect();
    servicesWidth_.disconnect();
    row_.unparent();
}

void BottomToolbar::setAvailableWidth(double width) {
    followsOwnWidth_ = false;
    pendingWidth_.disconnect();
    viewModel_.threshold = devicePixel(*this);
    viewModel_.setAvailableWidth(width);
}

void BottomToolbar::refresh() {
    services_->refresh();
    if (settings_ != nullptr) settings_->refresh();
}

Gtk::SizeRequestMode BottomToolbar::get_request_mode_vfunc() const {
    return Gtk::SizeRequestMode::CONSTANT_SIZE;
}

void BottomToolbar::measure_vfunc(Gtk::Orientation orientation, int, int& minimum, int& natural, int& minimumBaseline,
                                  int& naturalBaseline) const {
    row_.measure(orientation, -1, minimum, natural, minimumBaseline, naturalBaseline);
    minimumBaseline = naturalBaseline = -1;
    // Whatever does not fit goes into the More popover, so the window may always be narrowed.
    if (orientation == Gtk::Orientation::HORIZONTAL) minimum = 0;
}

void BottomToolbar::size_allocate_vfunc(int width, int height, int) {
    int minimum = 0, natural = 0, ignored = 0;
    row_.measure(Gtk::Orientation::HORIZONTAL, -1, minimum, natural, ignored, ignored);
    const int rowWidth = std::max(minimum, std::min(natural, width));
    const int x = (width - rowWidth) / 2;  // negative while too wide: clipped evenly at both ends
    row_.size_allocate(Gtk::Allocation(x, 0, rowWidth, height), -1);
    // The groups report what this layout made of them (each report waits for the main loop).
    services_->measureGroups();
    if (settings_ != nullptr) settings_->group().reportWidth();
    if (followsOwnWidth_ && width != ownWidth_) {
        ownWidth_ = width;
        // Taken outside the layout pass: it changes what the row holds.
        pendingWidth_.disconnect();
        pendingWidth_ = Glib::signal_idle().connect([this] {
            takeWidth(ownWidth_);
            return false;
        });
    }
}

void BottomToolbar::takeWidth(double width) {
    viewModel_.threshold = devicePixel(*this);
    viewModel_.setAvailableWidth(width);
}

}  // namespace tamsel::ui
