#include "platform/ui/image_views.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/media/image_utility.hpp"
#include "platform/resources.hpp"
#include "ui_test_support.hpp"

namespace tamsel::platform::ui {
namespace {

class ImageViewsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        testing::startGtk();
        ensureVipsStarted();
    }
};

TEST_F(ImageViewsTest, SymbolImagesComeFromTheIconThemeOrOurOwnSet) {
    struct Case {
        std::string_view symbol;
        std::string_view file;  // how the name of the file that draws it begins
        bool ours;
    };
    for (const Case& c : {Case{"folder", "folder-symbolic.", false}, Case{"drop.fill", "drop.fill-symbolic.svg", true},
                          Case{"paint.bucket.classic", "paint.bucket.classic-symbolic.svg", true}}) {
        SCOPED_TRACE(c.symbol);
        auto image = ImageUtility::systemSymbolImage(c.symbol, 24);
        ASSERT_TRUE(image);
        auto icon = std::dynamic_pointer_cast<Gtk::IconPaintable>(image);
        ASSERT_TRUE(icon);
        EXPECT_TRUE(icon->is_symbolic());
        EXPECT_EQ(image->get_intrinsic_width(), 24);
        const std::filesystem::path file = icon->get_file()->get_path();
        EXPECT_TRUE(file.filename().string().starts_with(c.file)) << file;
        const std::string ourFolder = (resourceRoot() / "icons").string();
        EXPECT_EQ(file.string().starts_with(ourFolder), c.ours);
    }
    EXPECT_FALSE(ImageUtility::systemSymbolImage("no.such.symbol"));
}

// The texture's pixels as RGBA, premultiplied by alpha as GTK hands them out.
std::vector<std::array<int, 4>> pixelsOf(const Glib::RefPtr<Gdk::Texture>& texture) {
    const int width = texture->get_width(), height = texture->get_height();
    std::vector<std::uint8_t> bgra(static_cast<std::size_t>(width * height * 4));
    gdk_texture_download(texture->gobj(), bgra.data(), static_cast<gsize>(width * 4));
    std::vector<std::array<int, 4>> pixels;
    for (std::size_t i = 0; i < bgra.size(); i += 4) pixels.push_back({bgra[i + 2], bgra[i + 1], bgra[i], bgra[i + 3]});
    return pixels;
}

TEST_F(ImageViewsTest, PicturesBecomeSrgbTexturesWhateverTheirColourModel) {
    using vips::VImage;
    const std::vector<double> rgb = {10, 200, 30, 40, 50, 60, 255, 255, 255, 0, 0, 0, 1, 2, 3, 4, 5, 6};
    const VImage colour = VImage::new_from_memory(const_cast<double*>(rgb.data()), rgb.size() * sizeof(double), 3, 2, 3,
                                                  VIPS_FORMAT_DOUBLE)
                              .cast(VIPS_FORMAT_UCHAR)
                              .copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
    const VImage grey = colour.extract_band(0).copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_B_W));
    const VImage deep = (colour.cast(VIPS_FORMAT_USHORT) * 257)
                            .cast(VIPS_FORMAT_USHORT)
                            .copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_RGB16));
    const std::vector<double> alpha = {255, 128, 255, 255, 255, 0};
    const VImage withAlpha =
        colour.bandjoin(VImage::new_from_memory(const_cast<double*>(alpha.data()), alpha.size() * sizeof(double), 3, 2,
                                                1, VIPS_FORMAT_DOUBLE)
                            .cast(VIPS_FORMAT_UCHAR));

    struct Case {
        const char* name;
        VImage image;
        std::array<int, 4> first, last;
    };
    for (const Case& c : {Case{"rgb", colour, {10, 200, 30, 255}, {4, 5, 6, 255}},
                          Case{"grey", grey, {10, 10, 10, 255}, {4, 4, 4, 255}},
                          Case{"16-bit", deep, {10, 200, 30, 255}, {4, 5, 6, 255}},
                          Case{"alpha", withAlpha, {10, 200, 30, 255}, {0, 0, 0, 0}}}) {
        SCOPED_TRACE(c.name);
        auto texture = ImageUtility::texture(c.image);
        ASSERT_TRUE(texture);
        EXPECT_EQ(texture->get_width(), 3);
        EXPECT_EQ(texture->get_height(), 2);
        const auto pixels = pixelsOf(texture);
        EXPECT_EQ(pixels.front(), c.first);
        EXPECT_EQ(pixels.back(), c.last);
    }
    // Alpha is taken as straight, not as already multiplied into the colour.
    const auto halfCovered = pixelsOf(ImageUtility::texture(withAlpha))[1];
    EXPECT_NEAR(halfCovered[0], 20, 1);
    EXPECT_NEAR(halfCovered[2], 30, 1);
    EXPECT_EQ(halfCovered[3], 128);

    // A view of a picture fits it into its space with its aspect kept.
    Gtk::Picture* view = ImageUtility::viewImage(colour);
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(view->get_paintable());
    EXPECT_EQ(view->get_paintable()->get_intrinsic_width(), 3);
    EXPECT_EQ(view->get_paintable()->get_intrinsic_height(), 2);
    EXPECT_EQ(view->get_content_fit(), Gtk::ContentFit::CONTAIN);
    delete view;  // never placed, so nothing owns it
}

}  // namespace
}  // namespace tamsel::platform::ui
