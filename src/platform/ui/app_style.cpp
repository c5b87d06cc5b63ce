/*
 * Turns colour, font and shadow values into GTK style sheets and attaches them to one widget or to
 * a whole display. Fonts become CSS declarations in a provider stored on the widget under a key,
 * so a later font replaces an earlier one. Shadows go the other way: one sheet is installed per
 * display, and widgets opt in by gaining a class. The token tables are built on first use and then
 * shared by reference. The scrolling fade stands apart: it listens to a scrolled window's vertical
 * adjustment and turns the content left below into the opacity of a gradient laid over it.
 */
#include "platform/ui/app_style.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <mutex>
#include <string>
#include <vector>

namespace tamsel::platform::ui {

namespace {

// Points are CSS pixels; a typographic point is 4/3 of one at the default text scale.
constexpr double kPixelsPerPoint = 96.0 / 72.0;

// An absolute size is in device units, so Pango applies no text scaling to it. Pango counts in
// 1/1024 steps: 24 pixels are stored as 24576.
Pango::FontDescription fixedSizeFont(double pixels, Pango::Weight weight) {
    Pango::FontDescription font;
    font.set_absolute_size(pixels * PANGO_SCALE);
    font.set_weight(weight);
    return font;
}

// A text style: as many pixels as given at the default text scale, more or fewer as the user
// scales text.
Pango::FontDescription textStyleFont(double pixels, Pango::Weight weight) {
    // The size is stored in points, which text scaling multiplies: 13 pixels are 13 / (4/3) = 9.75
    // points, stored as 9984. Rounding comes after the multiplication by PANGO_SCALE, so the
    // fraction of a point survives the integer.
    Pango::FontDescription font;
    font.set_size(static_cast<int>(std::lround(pixels / kPixelsPerPoint * PANGO_SCALE)));
    font.set_weight(weight);
    return font;
}

bool has(Pango::FontMask fields, Pango::FontMask field) {
    return (fields & field) == field;
}

// Writes only the fields the description has set; an unset one is left out, so the widget goes on
// inheriting it.
std::string fontDeclarations(const Pango::FontDescription& font, bool fixedSize) {
    const Pango::FontMask fields = font.get_set_fields();
    std::string css;
    if (has(fields, Pango::FontMask::FAMILY) && !font.get_family().empty())
        css += fmt::format("font-family: \"{}\"; ", font.get_family().raw());
    // Three outcomes: an absolute 24576 gives "24px" whatever the flag; a point size of 9984 gives
    // "13px" when fixed, since 9.75 × 4/3 = 13, and otherwise "9.75pt", which keeps following the
    // text scale.
    if (has(fields, Pango::FontMask::SIZE)) {
        const double size = static_cast<double>(font.get_size()) / PANGO_SCALE;
        if (font.get_size_is_absolute())
            css += fmt::format("font-size: {}px; ", size);
        else if (fixedSize)
            css += fmt::format("font-size: {}px; ", size * kPixelsPerPoint);
        else
            css += fmt::format("font-size: {}pt; ", size);
    }
    // Pango's weight values use the same scale as CSS, so the number passes straight through:
    // SEMIBOLD is 600.
    if (has(fields, Pango::FontMask::WEIGHT))
        css += fmt::format("font-weight: {}; ", static_cast<int>(font.get_weight()));
    return css;
}

// One style provider per widget and purpose: applying again replaces the earlier one.
void setWidgetStyle(Gtk::Widget& widget, const char* key, const std::string& declarations) {
    // The provider belongs to this widget's own style context, so "*" matches the widget alone;
    // children are reached only through inherited properties such as the font.
    AppStyle::setWidgetStyleSheet(widget, key, "* { " + declarations + "}");
}

// Shared by applyFont and FixedFontViewModifier, so whichever ran last decides the font and the
// two never stack.
constexpr const char* kFontStyleKey = "tamsel-font-style";

// Each entry reads opacity, radius, x, y: the first becomes "0px 4px 10px rgba(0, 0, 0, 0.25)".
constexpr std::array<AppStyle::Shadow, 2> kWindowShadows{{{0.25, 10, 0, 4}, {0.12, 5, 0, 2}}};
constexpr std::array<AppStyle::Shadow, 4> kDropShadows{
    {{0.02, 1, 0, 2}, {0.02, 2, 0, 4}, {0.02, 4, 0, 8}, {0.05, 1, 0, -1}}};

void installShadowStyles(GdkDisplay* display) {
    AppStyle::installDisplayStyleSheet(display, "tamsel-shadows", [] { return AppStyle::shadowStyleSheet(); });
}

// Makes sure the widget's display knows the shadow classes before adding one. Repeated calls are
// cheap: the sheet is installed once and a class already present is not added again.
void addShadowClass(Gtk::Widget& widget, std::string_view cssClass) {
    installShadowStyles(widget.get_display()->gobj());
    widget.add_css_class(std::string(cssClass));
}

class FadeGradient : public Gtk::Widget {
public:
    FadeGradient(GdkRGBA color, double height) : Glib::ObjectBase("TamselScrollFade"), color_(color) {
        set_can_target(false);
        set_can_focus(false);
        // Anchored to the bottom edge at its own height, while the width is left to the overlay.
        // The height is rounded up, so 12.2 takes 13 pixels, and a negative one becomes 0.
        set_valign(Gtk::Align::END);
        set_size_request(-1, std::max(0, static_cast<int>(std::ceil(height))));
    }

protected:
    void snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) override {
        const auto width = static_cast<float>(get_width());
        const auto height = static_cast<float>(get_height());
        graphene_rect_t bounds = GRAPHENE_RECT_INIT(0.f, 0.f, width, height);
        graphene_point_t top = GRAPHENE_POINT_INIT(0.f, 0.f);
        graphene_point_t bottom = GRAPHENE_POINT_INIT(0.f, height);
        GdkRGBA clear = color_;
        // Both stops share the same red, green and blue, so only the opacity changes down the
        // gradient.
        clear.alpha = 0;
        const GskColorStop stops[] = {{0.f, clear}, {1.f, color_}};
        gtk_snapshot_append_linear_gradient(snapshot->gobj(), &bounds, &top, &bottom, stops, 2);
    }

private:
    GdkRGBA color_;
};

// Returns the first name the theme defines, so the order of the names is their preference; the
// fallback applies only when none is defined.
GdkRGBA lookUpThemeColor(Gtk::Widget* widget, std::initializer_list<const char*> names, GdkRGBA fallback) {
    std::unique_ptr<Gtk::Label> scratch;
    if (widget == nullptr) {
        // Without a widget, a temporary label supplies the default style. It must live until the
        // function returns, because the style context belongs to it.
        scratch = std::make_unique<Gtk::Label>();
        widget = scratch.get();
    }
    GtkStyleContext* context = gtk_widget_get_style_context(widget->gobj());
    for (const char* name : names) {
        GdkRGBA color;
        if (gtk_style_context_lookup_color(context, name, &color)) return color;
    }
    return fallback;
}

}  // namespace

void FixedFontViewModifier::apply(Gtk::Widget& widget) const {
    setWidgetStyle(widget, kFontStyleKey, fontDeclarations(font.font, true));
}

namespace AppStyle {

GdkRGBA color(std::string_view hex) {
    constexpr std::string_view kSpace = " \t\n\r\v\f";
    // Text of nothing but white space has no first character to cut from, and substr would throw
    // on that position; it becomes empty text and ends as black.
    const auto first = hex.find_first_not_of(kSpace);
    hex = first == std::string_view::npos ? std::string_view()
                                          : hex.substr(first, hex.find_last_not_of(kSpace) - first + 1);
    std::string digits;
    for (char c : hex)
        if (c != '#') digits.push_back(c);
    std::uint64_t value = 0;
    // Sixteen digits fill the 64-bit value exactly, so no accepted text can shift digits out.
    bool readable = !digits.empty() && digits.size() <= 16;
    for (char c : digits) {
        int digit = -1;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        if (digit < 0) {
            readable = false;
            break;
        }
        // Each digit moves the earlier ones up four bits. "#80FF0000" keeps its low 24 bits,
        // giving red, and the three-digit "#FFF" is read as 0x000FFF: red 0, green 15, blue 255.
        value = value << 4 | static_cast<std::uint64_t>(digit);
    }
    // Drops what was gathered before a bad character: "12G4" stops with 0x12 in hand and still
    // gives black.
    if (!readable) value = 0;
    return GdkRGBA{static_cast<float>((value >> 16 & 0xFF) / 255.0), static_cast<float>((value >> 8 & 0xFF) / 255.0),
                   static_cast<float>((value & 0xFF) / 255.0), 1.0f};
}

// Replaces the alpha rather than multiplying it, and limits it to 0 to 1.
GdkRGBA withOpacity(GdkRGBA color, double opacity) {
    color.alpha = static_cast<float>(std::clamp(opacity, 0.0, 1.0));
    return color;
}

std::string cssColor(const GdkRGBA& color) {
    return fmt::format("rgba({},{},{},{})", std::lround(color.red * 255), std::lround(color.green * 255),
                       std::lround(color.blue * 255), color.alpha);
}

const Colors& colors() {
    static const Colors tokens{
        .black = color("#000000"),
        .white = color("#FFFFFF"),
        .blue = color("#2158FF"),
        .lightGray = color("#EAEAEA"),
        .paleGray = color("#EDEDED"),
        .softGray = color("#E5E5E5"),
        .mistGray = color("#E6E6E6"),
        .offWhite = color("#FBFBFB"),
        .lightBlue = color("#DDE6FF"),
        .silver = color("#B2B2B2"),
        .mediumGray = color("#999999"),
        .gray = color("#808080"),
        .slateGray = color("#727272"),
        .dimGray = color("#666666"),
        .charcoal = color("#333333"),
        .orange = color("#E64F03"),
        .separator = withOpacity(color("#C6C6C6"), 0.6),
        .lightGrayTranslucent = withOpacity(color("#EAEAEA"), 0.8),
        .paleGrayHalf = withOpacity(color("#EDEDED"), 0.5),
    };
    return tokens;
}

const Fonts& fonts() {
    // The platform's text styles at their default sizes: body 13, callout 12, subheadline 11.
    static const Fonts tokens{
        .system24Bold = fixedSizeFont(24, Pango::Weight::BOLD),
        .system15Medium = fixedSizeFont(15, Pango::Weight::MEDIUM),
        .system15 = fixedSizeFont(15, Pango::Weight::NORMAL),
        .system7_5 = fixedSizeFont(7.5, Pango::Weight::NORMAL),
        .sfPro8 = fixedSizeFont(8, Pango::Weight::NORMAL),
        .sfPro10 = fixedSizeFont(10, Pango::Weight::NORMAL),
        .body = textStyleFont(13, Pango::Weight::NORMAL),
        .callout = textStyleFont(12, Pango::Weight::NORMAL),
        .calloutSemibold = textStyleFont(12, Pango::Weight::SEMIBOLD),
        .subheadline = textStyleFont(11, Pango::Weight::NORMAL),
    };
    return tokens;
}

const ButtonColorSets& buttonColors() {
    static const ButtonColorSets sets = [] {
        // Calling colors() here builds the colour tokens first if nothing has used them yet. The
        // values in each set follow the order enabled, selected, pressed, disabled.
        const Colors& c = colors();
        return ButtonColorSets{
            .onboardingWhite = {c.white, c.white, c.white, c.gray},
            .onboardingBlack = {c.black, c.black, withOpacity(c.black, 0.8), c.paleGray},
            .onboardingGray = {c.dimGray, c.dimGray, c.dimGray, c.white},
            .onboardingLight = {c.softGray, c.softGray, c.paleGray, c.white},
            .toggle = {c.black, c.white, c.black, c.mediumGray},
            .popoverRow = {c.black, c.black, c.black, c.mediumGray},
        };
    }();
    return sets;
}

void applyFont(Gtk::Widget& widget, const Pango::FontDescription& font) {
    setWidgetStyle(widget, kFontStyleKey, fontDeclarations(font, false));
}

// CSS lists x, y and blur before the colour, unlike the order of Shadow's fields. An empty list
// gives an empty string.
std::string boxShadow(std::span<const Shadow> shadows) {
    std::string css;
    for (const Shadow& shadow : shadows) {
        if (!css.empty()) css += ", ";
        css += fmt::format("{}px {}px {}px rgba(0, 0, 0, {})", shadow.x, shadow.y, shadow.radius, shadow.opacity);
    }
    return css;
}

std::span<const Shadow> WindowShadowStyleModifier::shadows() {
    return kWindowShadows;
}
std::span<const Shadow> DropShadowStyleModifier::shadows() {
    return kDropShadows;
}

void WindowShadowStyleModifier::apply(Gtk::Widget& widget) const {
    addShadowClass(widget, cssClass);
}
void DropShadowStyleModifier::apply(Gtk::Widget& widget) const {
    addShadowClass(widget, cssClass);
}

std::string shadowStyleSheet() {
    return fmt::format(".{} {{ box-shadow: {}; }}\n.{} {{ box-shadow: {}; }}\n", WindowShadowStyleModifier::cssClass,
                       boxShadow(WindowShadowStyleModifier::shadows()), DropShadowStyleModifier::cssClass,
                       boxShadow(DropShadowStyleModifier::shadows()));
}

// With 1000 of content, 400 visible and an offset of 580, 20 remain; a fade height of 40 then
// gives 0.5. Overscrolling past the end would make the rest negative, hence the floor at 0.
double scrollFadeOpacity(const ScrollMetrics& metrics, double fadeHeight) {
    const double rest = std::max(0.0, metrics.contentHeight - metrics.containerHeight - metrics.offsetY);
    // Avoids dividing by zero: a fade without height is simply on while content remains, and off
    // at the end.
    if (fadeHeight <= 0) return rest > 0 ? 1.0 : 0.0;
    return std::min(1.0, rest / fadeHeight);
}

// The given opacity holds until the adjustment first reports a change; from then on update()
// computes it.
ScrollFadeModifier::ScrollFadeModifier(Gtk::ScrolledWindow& content, GdkRGBA backgroundColor, double fadeHeight,
                                       double fadeOpacity)
    : backgroundColor(backgroundColor),
      fadeHeight(fadeHeight),
      content_(content),
      fade_(std::make_unique<FadeGradient>(backgroundColor, fadeHeight)),
      fadeOpacity_(fadeOpacity) {
    set_child(content_);
    add_overlay(*fade_);
    fade_->set_opacity(fadeOpacity_);
    const auto adjustment = content_.get_vadjustment();
    // Two signals are needed: the first reports changed bounds or page size, as when content
    // grows, the second reports scrolling.
    adjustment->signal_changed().connect(sigc::mem_fun(*this, &ScrollFadeModifier::update));
    adjustment->signal_value_changed().connect(sigc::mem_fun(*this, &ScrollFadeModifier::update));
}

ScrollFadeModifier::~ScrollFadeModifier() {
    // Both children are detached while the overlay is still whole; the fade must have no parent by
    // the time its owning pointer deletes it.
    remove_overlay(*fade_);
    unset_child();
}

void ScrollFadeModifier::update() {
    const auto adjustment = content_.get_vadjustment();
    // Positions are taken relative to the adjustment's lower bound, so an offset of 0 means the
    // top even if the range does not start at 0.
    const ScrollMetrics metrics{adjustment->get_upper() - adjustment->get_lower(), adjustment->get_page_size(),
                                adjustment->get_value() - adjustment->get_lower()};
    // One layout pass can fire both signals with the same numbers; unchanged metrics stop here.
    // The stored metrics start empty, so the first call always goes through.
    if (metrics_ == metrics) return;
    metrics_ = metrics;
    fadeOpacity_ = scrollFadeOpacity(metrics, fadeHeight);
    fade_->set_opacity(fadeOpacity_);
}

}  // namespace AppStyle

namespace ColorUtility {

GdkRGBA windowBackgroundColor(Gtk::Widget* widget) {
    return lookUpThemeColor(widget, {"window_bg_color", "theme_bg_color"}, AppStyle::color("#FFFFFF"));
}

GdkRGBA textBackgroundColor(Gtk::Widget* widget) {
    return lookUpThemeColor(widget, {"view_bg_color", "theme_base_color"}, AppStyle::color("#FFFFFF"));
}

}  // namespace ColorUtility

void AppStyle::installDisplayStyleSheet(GdkDisplay* display, std::string_view key,
                                        const std::function<std::string()>& sheet) {
    static std::mutex mutex;
    static std::vector<std::pair<GdkDisplay*, std::string>> installed;
    if (display == nullptr) return;
    // The lock is held while the sheet is made, so the callback must not install a display style
    // sheet itself: the mutex is not recursive.
    std::lock_guard lock(mutex);
    const auto entry = std::pair{display, std::string(key)};
    if (std::ranges::find(installed, entry) != installed.end()) return;
    installed.push_back(entry);
    GtkCssProvider* provider = gtk_css_provider_new();
    const std::string css = sheet();
    gtk_css_provider_load_from_data(provider, css.data(), static_cast<gssize>(css.size()));
    gtk_style_context_add_provider_for_display(display, GTK_STYLE_PROVIDER(provider),
                                               GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    // The display keeps its own reference to the provider, so the one from its creation is
    // released.
    g_object_unref(provider);
}

void AppStyle::setWidgetStyleSheet(Gtk::Widget& widget, const char* key, const std::string& sheet) {
    GtkStyleContext* context = gtk_widget_get_style_context(widget.gobj());
    // The old provider leaves the style context while the widget's data still holds it; storing
    // the new one below releases that reference.
    if (auto* old = static_cast<GtkStyleProvider*>(g_object_get_data(G_OBJECT(widget.gobj()), key)))
        gtk_style_context_remove_provider(context, old);
    GtkCssProvider* provider = gtk_css_provider_new();
    gtk_css_provider_load_from_data(provider, sheet.data(), static_cast<gssize>(sheet.size()));
    gtk_style_context_add_provider(context, GTK_STYLE_PROVIDER(provider), GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    // The widget's data takes over the creation reference, and g_object_unref drops it when the
    // key is set again or the widget is finalized.
    g_object_set_data_full(G_OBJECT(widget.gobj()), key, provider, g_object_unref);
}

}  // namespace tamsel::platform::ui
