#include "support/test_image.hpp"

#include <cstddef>
#include <stdexcept>
#include <vector>

#include <glib.h>
#include <vips/vips8>

#include "platform/media/image_utility.hpp"

namespace tamsel::testing {

std::string pngBytes(int width, int height, Rgba colour) {
    std::vector<std::uint8_t> pixels;
    pixels.reserve(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4);
    for (int i = 0; i < width * height; ++i) {
        pixels.insert(pixels.end(), {colour.red, colour.green, colour.blue, colour.alpha});
    }
    return pngBytesOfPixels(width, height, pixels);
}

std::string pngBytesOfPixels(int width, int height, const std::vector<std::uint8_t>& pixels) {
    if (pixels.size() != static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4) {
        throw std::invalid_argument("the pixels do not fill a picture of that size");
    }
    platform::ensureVipsStarted();
    // The image reads the pixels in place, and only reads them; they outlive it.
    const vips::VImage image = vips::VImage::new_from_memory(const_cast<std::uint8_t*>(pixels.data()), pixels.size(),
                                                             width, height, 4, VIPS_FORMAT_UCHAR)
                                   .copy(vips::VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
    void* buffer = nullptr;
    std::size_t length = 0;
    image.write_to_buffer(".png", &buffer, &length);
    std::string bytes(static_cast<const char*>(buffer), length);
    g_free(buffer);
    if (bytes.empty()) {
        throw std::runtime_error("could not encode a test PNG");
    }
    return bytes;
}

}  // namespace tamsel::testing
