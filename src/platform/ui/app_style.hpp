#pragma once

// The shared visual vocabulary of the native interface: colour and font tokens, button colour sets,
// colours from hex text, the window and drop shadows, the fade at the bottom of scrolling content,
// fonts that ignore the user's text size, and the theme's background colours.
//
// Sizes are in points as the interface is laid out: one point is one CSS pixel. Fonts leave the
// family to the desktop's interface font (the system font, and "SF Pro", which is that system's
// interface font). Fixed-size fonts are absolute pixel sizes; the text styles (body, callout,
// subheadline) are point sizes that follow the user's text scaling and match their pixel sizes
// at the default scale.

#include <gdk/gdk.h>
#include <gtkmm.h>

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace tamsel::platform::ui {

struct ScrollMetrics {
    double contentHeight = 0;
    double containerHeight = 0;
    double offsetY = 0;
    bool operator==(const ScrollMetrics&) const = default;
};

// A font whose size stays put whatever text size the user chose.
struct FixedFont {
    Pango::FontDescription font;
    bool operator==(const FixedFont& other) const { return font == other.font; }
};

struct FixedFontViewModifier {
    FixedFont font;
    // Sets the widget's (and, by inheritance, its children's) font: a size given in points becomes
    // its pixel size at the default text scale, which text scaling leaves alone.
    void apply(Gtk::Widget& widget) const;
};

namespace AppStyle {

// White space at both ends and every "#" are dropped; the rest is read as hexadecimal and only its
// low 24 bits count (red, green, blue). Text that is not hexadecimal gives opaque black.
GdkRGBA color(std::string_view hex);

GdkRGBA withOpacity(GdkRGBA color, double opacity);
// The colour as a style sheet's "rgba(r,g,b,a)".
std::string cssColor(const GdkRGBA& color);

struct Colors {
    GdkRGBA black, white;
    GdkRGBA blue;                                                    // #2158FF
    GdkRGBA lightGray, paleGray, softGray, mistGray, offWhite;       // #EAEAEA #EDEDED #E5E5E5 #E6E6E6 #FBFBFB
    GdkRGBA lightBlue;                                               // #DDE6FF
    GdkRGBA silver, mediumGray, gray, slateGray, dimGray, charcoal;  // #B2B2B2 #999999 #808080 #727272 #666666 #333333
    GdkRGBA orange;                                                  // #E64F03
    GdkRGBA separator;                                               // #C6C6C6 at 0.6
    GdkRGBA lightGrayTranslucent;                                    // #EAEAEA at 0.8
    GdkRGBA paleGrayHalf;                                            // #EDEDED at 0.5
};
const Colors& colors();

struct Fonts {
    Pango::FontDescription system24Bold, system15Medium, system15, system7_5;
    Pango::FontDescription sfPro8, sfPro10;
    Pango::FontDescription body, callout, calloutSemibold, subheadline;
};
const Fonts& fonts();

// A button's colour in each of its states.
struct ButtonColors {
    GdkRGBA enabled, selected, pressed, disabled;
};

struct ButtonColorSets {
    ButtonColors onboardingWhite;  // white, white, white, #808080
    ButtonColors onboardingBlack;  // black, black, black at 0.8, #EDEDED
    ButtonColors onboardingGray;   // #666666 ×3, white
    ButtonColors onboardingLight;  // #E5E5E5, #E5E5E5, #EDEDED, white
    ButtonColors toggle;           // black, white, black, #999999
    ButtonColors popoverRow;       // black, black, black, #999999
};
const ButtonColorSets& buttonColors();

// Sets a widget's font from a token, for the widget and the children that inherit it.
void applyFont(Gtk::Widget& widget, const Pango::FontDescription& font);

struct Shadow {
    double opacity, radius, x, y;  // black at this opacity, blurred by radius, offset by (x, y)
};

// The CSS box-shadow value for a list of shadows, first drawn on top.
std::string boxShadow(std::span<const Shadow> shadows);

struct WindowShadowStyleModifier {
    static std::span<const Shadow> shadows();
    static constexpr std::string_view cssClass = "tamsel-window-shadow";
    void apply(Gtk::Widget& widget) const;
};

struct DropShadowStyleModifier {
    static std::span<const Shadow> shadows();
    static constexpr std::string_view cssClass = "tamsel-drop-shadow";
    void apply(Gtk::Widget& widget) const;
};

// The style sheet of both shadow classes, installed once per display by the modifiers.
std::string shadowStyleSheet();

// A style sheet for the whole display, installed once per display and key; the sheet is made only
// the first time.
void installDisplayStyleSheet(GdkDisplay* display, std::string_view key, const std::function<std::string()>& sheet);

// The widget's own style sheet for a purpose: setting it again replaces the earlier one, so a look
// that follows a model's state does not pile up providers.
void setWidgetStyleSheet(Gtk::Widget& widget, const char* key, const std::string& sheet);

// Full while at least `fadeHeight` of content remains below the visible part, thinning over the last
// `fadeHeight`, gone at the end.
double scrollFadeOpacity(const ScrollMetrics& metrics, double fadeHeight);

// Scrolling content with a fade over its bottom edge: a vertical gradient `fadeHeight` tall from
// the background colour at no opacity to the full colour, drawn at `fadeOpacity`, which follows
// how much content is left below. The fade takes no input: clicks and scrolling reach the content.
class ScrollFadeModifier : public Gtk::Overlay {
public:
    using ScrollMetrics = ui::ScrollMetrics;

    // `content` must be managed or outlive the modifier.
    ScrollFadeModifier(Gtk::ScrolledWindow& content, GdkRGBA backgroundColor, double fadeHeight, double fadeOpacity);
    ~ScrollFadeModifier() override;

    const GdkRGBA backgroundColor;
    const double fadeHeight;

    double fadeOpacity() const { return fadeOpacity_; }
    std::optional<ScrollMetrics> metrics() const { return metrics_; }
    Gtk::Widget& fade() { return *fade_; }

private:
    void update();

    Gtk::ScrolledWindow& content_;
    std::unique_ptr<Gtk::Widget> fade_;
    std::optional<ScrollMetrics> metrics_;
    double fadeOpacity_;
};

}  // namespace AppStyle

// The theme's background colours: of windows, and of text and list views. Looked up in the
// widget's style (the display's default style without one), so that a dark theme answers dark.
namespace ColorUtility {
GdkRGBA windowBackgroundColor(Gtk::Widget* widget = nullptr);
GdkRGBA textBackgroundColor(Gtk::Widget* widget = nullptr);
}  // namespace ColorUtility

}  // namespace tamsel::platform::ui

template <>
struct std::hash<tamsel::platform::ui::FixedFont> {
    std::size_t operator()(const tamsel::platform::ui::FixedFont& font) const noexcept { return font.font.hash(); }
};
