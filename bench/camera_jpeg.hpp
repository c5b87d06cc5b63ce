#pragma once

// A large JPEG like one a camera gives (smooth gradients plus sensor-like noise), for the benchmarks
// that resize pictures. libvips must be started first.

#include <cstddef>
#include <string>

#include <glib.h>
#include <vips/vips8>

inline std::string cameraLikeJpeg(int width, int height) {
    using vips::VImage;
    const VImage x = VImage::xyz(width, height)[0];
    const VImage y = VImage::xyz(width, height)[1];
    const VImage noise = VImage::gaussnoise(width, height, VImage::option()->set("sigma", 12.0));
    const VImage red = x * (255.0 / width) + noise - 128.0;
    const VImage green = y * (255.0 / height) + noise - 128.0;
    const VImage blue = (x + y) * (255.0 / (width + height)) + noise - 128.0;
    const VImage rgb = VImage::bandjoin({red, green, blue})
                           .cast(VIPS_FORMAT_UCHAR)
                           .copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
    void* buffer = nullptr;
    std::size_t length = 0;
    rgb.write_to_buffer(".jpg", &buffer, &length, VImage::option()->set("Q", 92));
    std::string jpeg(static_cast<const char*>(buffer), length);
    g_free(buffer);
    return jpeg;
}
