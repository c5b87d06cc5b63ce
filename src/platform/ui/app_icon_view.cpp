#include "platform/ui/app_icon_view.hpp"

#include <algorithm>
#include <cmath>

#include "platform/ui/symbol_catalogue.hpp"

namespace tamsel::platform::ui {

namespace {

// The drawn size of an asset outside any frame: the assets are drawn on a 24-point square.
constexpr int kAssetNaturalSize = 24;

void initializeClass(void* klass, void*) {
    gtk_widget_class_set_css_name(GTK_WIDGET_CLASS(klass), "appicon");
    gtk_widget_class_set_accessible_role(GTK_WIDGET_CLASS(klass), GTK_ACCESSIBLE_ROLE_IMG);
}

int points(double value) {
    return std::max(0, static_cast<int>(std::lround(value)));
}

}  // namespace

AppIconViewClass::AppIconViewClass() : Glib::ExtraClassInit(initializeClass) {}

AppIconView::AppIconView(AppIcon icon) : Glib::ObjectBase("TamselAppIconView"), icon(icon), _icon(icon.imageSource()) {
    if (_icon.kind == AppIconSource::Kind::symbol) {
        SymbolCatalogue::registerIcons(get_display()->gobj());
        auto image = std::make_unique<Gtk::Image>();
        image->set_from_icon_name(SymbolCatalogue::themeIconName(_icon.name));
        content_ = std::move(image);
    } else {
        auto picture = std::make_unique<Gtk::Picture>();
        picture->set_can_shrink(true);
        picture->set_content_fit(Gtk::ContentFit::CONTAIN);
        content_ = std::move(picture);
        loadAsset();
        property_scale_factor().signal_changed().connect([this] { loadAsset(); });
    }
    content_->set_parent(*this);
    // A managed view is finalized by GTK, which wants its child gone by then: before the destructor.
    destroyed_ = signal_destroy().connect([this] { releaseContent(); });
    // The view itself is the image assistive technology sees; its drawing adds nothing.
    gtk_accessible_update_state(GTK_ACCESSIBLE(content_->gobj()), GTK_ACCESSIBLE_STATE_HIDDEN, TRUE, -1);

    const IconAccessibility& accessibility = _icon.accessibility;
    if (accessibility.kind == IconAccessibility::Kind::decorative) {
        hideFromAssistiveTechnology();
        // Showing a widget marks it visible to assistive technology again, after every notification
        // of the change: hide it once the showing is done.
        property_visible().signal_changed().connect([this] {
            Glib::signal_idle().connect_once(sigc::mem_fun(*this, &AppIconView::hideFromAssistiveTechnology));
        });
    } else if (!accessibility.text.empty()) {
        gtk_accessible_update_property(GTK_ACCESSIBLE(gobj()), GTK_ACCESSIBLE_PROPERTY_LABEL,
                                       accessibility.text.c_str(), -1);
    }
}

void AppIconView::hideFromAssistiveTechnology() {
    gtk_accessible_update_state(GTK_ACCESSIBLE(gobj()), GTK_ACCESSIBLE_STATE_HIDDEN, TRUE, -1);
}

AppIconView::~AppIconView() {
    // A view owned by C++ is destroyed from here: the signal must not reach the members gone below.
    destroyed_.disconnect();
    releaseContent();
}

void AppIconView::releaseContent() {
    if (content_ && content_->get_parent() != nullptr) content_->unparent();
}

void AppIconView::loadAsset() {
    // Rendered from the SVG at the size it is shown, so that it stays sharp in any frame.
    const int size = frame_ ? std::max({frame_->first, frame_->second, 1}) : kAssetNaturalSize;
    auto file = Gio::File::create_for_path(SymbolCatalogue::assetFile(_icon.name).string());
    static_cast<Gtk::Picture&>(*content_).set_paintable(Gtk::IconPaintable::create(file, size, get_scale_factor()));
}

Gtk::Box& AppIconView::framed(double width, double height, std::optional<double> minimumSize) {
    if (_icon.kind == AppIconSource::Kind::asset) {
        frame_ = {points(width), points(height)};
        loadAsset();
        queue_resize();
    }
    auto* row = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL);
    set_halign(Gtk::Align::CENTER);
    set_valign(Gtk::Align::CENTER);
    set_hexpand(true);
    if (minimumSize) row->set_size_request(points(*minimumSize), points(*minimumSize));
    row->append(*this);
    return *row;
}

Gtk::SizeRequestMode AppIconView::get_request_mode_vfunc() const {
    return Gtk::SizeRequestMode::CONSTANT_SIZE;
}

void AppIconView::measure_vfunc(Gtk::Orientation orientation, int forSize, int& minimum, int& natural,
                                int& minimumBaseline, int& naturalBaseline) const {
    minimumBaseline = naturalBaseline = -1;
    if (frame_) {
        minimum = natural = orientation == Gtk::Orientation::HORIZONTAL ? frame_->first : frame_->second;
        return;
    }
    content_->measure(orientation, forSize, minimum, natural, minimumBaseline, naturalBaseline);
    if (_icon.kind == AppIconSource::Kind::asset) natural = std::max(natural, kAssetNaturalSize);
}

void AppIconView::size_allocate_vfunc(int width, int height, int baseline) {
    content_->size_allocate(Gtk::Allocation(0, 0, width, height), baseline);
}

}  // namespace tamsel::platform::ui
