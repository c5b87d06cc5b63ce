#include "platform/ui/app_style.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <tuple>
#include <vector>

#include "ui_test_support.hpp"

namespace tamsel::platform::ui {
namespace {

using namespace std::chrono_literals;

TEST(AppStyleTest, ColorFromHexText) {
    struct Case {
        std::string_view text;
        int red, green, blue;
    };
    const Case cases[] = {
        {"#FF8000", 255, 128, 0},
        {"  ff8000\n", 255, 128, 0},
        {"#12#34#56", 0x12, 0x34, 0x56},
        {"#2158FF", 0x21, 0x58, 0xFF},
        {"2158FF", 0x21, 0x58, 0xFF},
        {"\n #2158FF\r\n", 0x21, 0x58, 0xFF},
        {"#80FF8000", 255, 128, 0},  // the top byte of eight digits is dropped
        {"fff", 0, 0x0F, 0xFF},      // three digits are a number, not a short form
        {"#GG0000", 0, 0, 0},
        {"", 0, 0, 0},
        {"#", 0, 0, 0},
        {"12345678901234567", 0, 0, 0},  // beyond 64 bits
    };
    for (const Case& c : cases) {
        const GdkRGBA color = AppStyle::color(c.text);
        EXPECT_FLOAT_EQ(color.red, c.red / 255.0f) << c.text;
        EXPECT_FLOAT_EQ(color.green, c.green / 255.0f) << c.text;
        EXPECT_FLOAT_EQ(color.blue, c.blue / 255.0f) << c.text;
        EXPECT_FLOAT_EQ(color.alpha, 1.0f) << c.text;
    }
}

TEST(AppStyleTest, ScrollFadeFollowsTheContentLeftBelow) {
    struct Case {
        ScrollMetrics metrics;
        double expected;
    };
    const Case cases[] = {
        {{1000, 400, 0}, 1.0},   {{1000, 400, 580}, 0.5}, {{1000, 400, 600}, 0.0},
        {{1000, 400, 650}, 0.0}, {{300, 400, 0}, 0.0},    {{1000, 400, 560}, 1.0},
    };
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(AppStyle::scrollFadeOpacity(c.metrics, 40), c.expected) << c.metrics.offsetY;
}

bool sameColor(const GdkRGBA& a, const GdkRGBA& b) {
    return gdk_rgba_equal(&a, &b);
}

TEST(AppStyleTest, ButtonColorSetsListEnabledSelectedPressedDisabled) {
    using AppStyle::color;
    using AppStyle::withOpacity;
    const GdkRGBA black = color("000000"), white = color("FFFFFF");
    struct Case {
        const char* name;
        AppStyle::ButtonColors colors;
        GdkRGBA enabled, selected, pressed, disabled;
    };
    const AppStyle::ButtonColorSets& sets = AppStyle::buttonColors();
    const Case cases[] = {
        {"onboardingWhite", sets.onboardingWhite, white, white, white, color("#808080")},
        {"onboardingBlack", sets.onboardingBlack, black, black, withOpacity(black, 0.8), color("#EDEDED")},
        {"onboardingGray", sets.onboardingGray, color("#666666"), color("#666666"), color("#666666"), white},
        {"onboardingLight", sets.onboardingLight, color("#E5E5E5"), color("#E5E5E5"), color("#EDEDED"), white},
        {"toggle", sets.toggle, black, white, black, color("#999999")},
        {"popoverRow", sets.popoverRow, black, black, black, color("#999999")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(sameColor(c.colors.enabled, c.enabled));
        EXPECT_TRUE(sameColor(c.colors.selected, c.selected));
        EXPECT_TRUE(sameColor(c.colors.pressed, c.pressed));
        EXPECT_TRUE(sameColor(c.colors.disabled, c.disabled));
    }
    EXPECT_TRUE(sameColor(AppStyle::colors().separator, withOpacity(color("#C6C6C6"), 0.6)));
}

class AppStyleWidgetTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { testing::startGtk(); }
};

// The pixel size a label's text is laid out at.
double textPixels(Gtk::Label& label) {
    const Pango::FontDescription font = label.get_pango_context()->get_font_description();
    const double size = static_cast<double>(font.get_size()) / PANGO_SCALE;
    return font.get_size_is_absolute() ? size : size * 96.0 / 72.0;
}

TEST_F(AppStyleWidgetTest, FixedFontsKeepTheirSizeWhenTheUserScalesText) {
    auto settings = Gtk::Settings::get_default();
    const int defaultDpi = 96 * 1024;
    settings->property_gtk_xft_dpi() = defaultDpi;

    Gtk::Window window;
    Gtk::Box box(Gtk::Orientation::VERTICAL);
    Gtk::Label fixedToken("Aa"), textStyle("Aa"), pinnedTextStyle("Aa"), semibold("Aa");
    AppStyle::applyFont(fixedToken, AppStyle::fonts().system15);
    AppStyle::applyFont(textStyle, AppStyle::fonts().body);
    FixedFontViewModifier{FixedFont{AppStyle::fonts().body}}.apply(pinnedTextStyle);
    // Applying again replaces the earlier font.
    AppStyle::applyFont(semibold, AppStyle::fonts().system24Bold);
    AppStyle::applyFont(semibold, AppStyle::fonts().calloutSemibold);
    for (Gtk::Label* label : {&fixedToken, &textStyle, &pinnedTextStyle, &semibold}) box.append(*label);
    testing::show(window, box);

    struct Expected {
        Gtk::Label& label;
        double atDefaultScale, atDoubleScale;
    };
    const Expected expectations[] = {
        {fixedToken, 15, 15}, {textStyle, 13, 26}, {pinnedTextStyle, 13, 13}, {semibold, 12, 24}};
    for (const Expected& e : expectations) EXPECT_NEAR(textPixels(e.label), e.atDefaultScale, 0.01);
    EXPECT_EQ(semibold.get_pango_context()->get_font_description().get_weight(), Pango::Weight::SEMIBOLD);

    settings->property_gtk_xft_dpi() = 2 * defaultDpi;
    testing::settle();
    for (const Expected& e : expectations) EXPECT_NEAR(textPixels(e.label), e.atDoubleScale, 0.01);
    settings->property_gtk_xft_dpi() = defaultDpi;
}

TEST(AppStyleTest, FixedFontsCompareAndHashByTheirFont) {
    const FixedFont body{AppStyle::fonts().body}, sameBody{Pango::FontDescription(AppStyle::fonts().body)};
    const FixedFont callout{AppStyle::fonts().callout};
    EXPECT_EQ(body, sameBody);
    EXPECT_EQ(std::hash<FixedFont>{}(body), std::hash<FixedFont>{}(sameBody));
    EXPECT_NE(body, callout);
}

TEST(AppStyleTest, ShadowsAsCss) {
    EXPECT_EQ(AppStyle::boxShadow(AppStyle::WindowShadowStyleModifier::shadows()),
              "0px 4px 10px rgba(0, 0, 0, 0.25), 0px 2px 5px rgba(0, 0, 0, 0.12)");
    EXPECT_EQ(AppStyle::boxShadow(AppStyle::DropShadowStyleModifier::shadows()),
              "0px 2px 1px rgba(0, 0, 0, 0.02), 0px 4px 2px rgba(0, 0, 0, 0.02), 0px 8px 4px rgba(0, 0, 0, 0.02), "
              "0px -1px 1px rgba(0, 0, 0, 0.05)");
}

// Every outset shadow in a drawing, as (offset y, blur radius, opacity).
using DrawnShadow = std::tuple<float, float, float>;
void collectShadows(GskRenderNode* node, std::vector<DrawnShadow>& shadows) {
    if (node == nullptr) return;
    switch (gsk_render_node_get_node_type(node)) {
        case GSK_OUTSET_SHADOW_NODE:
            EXPECT_EQ(gsk_outset_shadow_node_get_dx(node), 0.f);
            EXPECT_EQ(gsk_outset_shadow_node_get_color(node)->red, 0.f);
            shadows.emplace_back(gsk_outset_shadow_node_get_dy(node), gsk_outset_shadow_node_get_blur_radius(node),
                                 gsk_outset_shadow_node_get_color(node)->alpha);
            break;
        case GSK_CONTAINER_NODE:
            for (guint i = 0; i < gsk_container_node_get_n_children(node); ++i)
                collectShadows(gsk_container_node_get_child(node, i), shadows);
            break;
        case GSK_DEBUG_NODE:
            collectShadows(gsk_debug_node_get_child(node), shadows);
            break;
        case GSK_TRANSFORM_NODE:
            collectShadows(gsk_transform_node_get_child(node), shadows);
            break;
        case GSK_OPACITY_NODE:
            collectShadows(gsk_opacity_node_get_child(node), shadows);
            break;
        case GSK_CLIP_NODE:
            collectShadows(gsk_clip_node_get_child(node), shadows);
            break;
        case GSK_ROUNDED_CLIP_NODE:
            collectShadows(gsk_rounded_clip_node_get_child(node), shadows);
            break;
        default:
            break;
    }
}

TEST_F(AppStyleWidgetTest, ShadowModifiersDrawTheirShadows) {
    // The style sheet parses without a complaint.
    auto provider = Gtk::CssProvider::create();
    int errors = 0;
    provider->signal_parsing_error().connect(
        [&](const Glib::RefPtr<const Gtk::CssSection>&, const Glib::Error&) { ++errors; });
    provider->load_from_data(AppStyle::shadowStyleSheet());
    EXPECT_EQ(errors, 0);

    struct Case {
        std::function<void(Gtk::Widget&)> apply;
        std::vector<DrawnShadow> expected;  // sorted
    };
    const Case cases[] = {
        {[](Gtk::Widget& w) { AppStyle::WindowShadowStyleModifier{}.apply(w); },
         {{2.f, 5.f, 0.12f}, {4.f, 10.f, 0.25f}}},
        {[](Gtk::Widget& w) { AppStyle::DropShadowStyleModifier{}.apply(w); },
         {{-1.f, 1.f, 0.05f}, {2.f, 1.f, 0.02f}, {4.f, 2.f, 0.02f}, {8.f, 4.f, 0.02f}}},
    };
    for (const Case& c : cases) {
        Gtk::Window window;
        Gtk::Box card;
        card.set_size_request(40, 40);
        card.set_margin(20);
        c.apply(card);
        c.apply(card);  // applying twice changes nothing
        testing::show(window, card);
        GskRenderNode* node = testing::drawing(card);
        std::vector<DrawnShadow> shadows;
        collectShadows(node, shadows);
        if (node) gsk_render_node_unref(node);
        std::ranges::sort(shadows);
        ASSERT_EQ(shadows.size(), c.expected.size());
        for (std::size_t i = 0; i < shadows.size(); ++i) {
            EXPECT_FLOAT_EQ(std::get<0>(shadows[i]), std::get<0>(c.expected[i]));
            EXPECT_FLOAT_EQ(std::get<1>(shadows[i]), std::get<1>(c.expected[i]));
            EXPECT_NEAR(std::get<2>(shadows[i]), std::get<2>(c.expected[i]), 1e-6);
        }
    }
}

TEST_F(AppStyleWidgetTest, ScrollFadeFollowsTheScrollPositionAndTakesNoInput) {
    auto* scrolled = Gtk::make_managed<Gtk::ScrolledWindow>();
    auto* content = Gtk::make_managed<Gtk::Button>("content");
    content->set_size_request(200, 1000);
    scrolled->set_child(*content);
    scrolled->set_size_request(200, 400);
    AppStyle::ScrollFadeModifier fade(*scrolled, AppStyle::colors().white, 40, 0.3);
    EXPECT_DOUBLE_EQ(fade.fadeOpacity(), 0.3);  // until the first scroll geometry arrives
    // GTK keeps a widget's opacity in 8 bits.
    EXPECT_NEAR(fade.fade().get_opacity(), 0.3, 1 / 255.0);
    EXPECT_FALSE(fade.fade().get_can_target());

    Gtk::Window window;
    testing::show(window, fade);
    ASSERT_TRUE(fade.metrics().has_value());
    EXPECT_EQ(*fade.metrics(), (ScrollMetrics{1000, 400, 0}));
    EXPECT_DOUBLE_EQ(fade.fadeOpacity(), 1.0);
    EXPECT_EQ(fade.fade().get_height(), 40);
    EXPECT_EQ(fade.fade().get_width(), fade.get_width());

    // Clicks in the fade reach the content beneath it.
    Gtk::Widget* picked = fade.pick(100, 390);
    ASSERT_NE(picked, nullptr);
    EXPECT_TRUE(picked == content || picked->is_ancestor(*content));

    struct Case {
        double offset, opacity;
    };
    const auto adjustment = scrolled->get_vadjustment();
    for (const Case& c : {Case{580, 0.5}, Case{560, 1.0}, Case{600, 0.0}, Case{100, 1.0}}) {
        adjustment->set_value(c.offset);
        EXPECT_DOUBLE_EQ(fade.fadeOpacity(), c.opacity) << c.offset;
        EXPECT_NEAR(fade.fade().get_opacity(), c.opacity, 1 / 255.0) << c.offset;
    }

    // Content shorter than its container leaves nothing to fade.
    content->set_size_request(200, 100);
    testing::settle();
    EXPECT_EQ(fade.metrics()->contentHeight, 400);
    EXPECT_DOUBLE_EQ(fade.fadeOpacity(), 0.0);
}

TEST_F(AppStyleWidgetTest, BackgroundColorsComeFromTheTheme) {
    Gtk::Label label;
    const GdkRGBA themeWindow = ColorUtility::windowBackgroundColor(&label);
    const GdkRGBA themeText = ColorUtility::textBackgroundColor();
    EXPECT_EQ(themeWindow.alpha, 1.f);
    EXPECT_EQ(themeText.alpha, 1.f);

    struct Case {
        const char* css;
        const char* window;
        const char* text;
    };
    const Case cases[] = {
        {"@define-color theme_bg_color #123456; @define-color theme_base_color #abcdef;", "#123456", "#abcdef"},
        // A theme with the newer names answers those.
        {"@define-color theme_bg_color #123456; @define-color window_bg_color #224466;"
         "@define-color theme_base_color #abcdef; @define-color view_bg_color #fedcba;",
         "#224466", "#fedcba"},
    };
    auto display = Gdk::Display::get_default();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.css);
        auto provider = Gtk::CssProvider::create();
        provider->load_from_data(c.css);
        Gtk::StyleContext::add_provider_for_display(display, provider, GTK_STYLE_PROVIDER_PRIORITY_USER);
        EXPECT_TRUE(sameColor(ColorUtility::windowBackgroundColor(&label), AppStyle::color(c.window)));
        EXPECT_TRUE(sameColor(ColorUtility::textBackgroundColor(), AppStyle::color(c.text)));
        Gtk::StyleContext::remove_provider_for_display(display, provider);
    }
    EXPECT_TRUE(sameColor(ColorUtility::windowBackgroundColor(&label), themeWindow));
}

}  // namespace
}  // namespace tamsel::platform::ui
