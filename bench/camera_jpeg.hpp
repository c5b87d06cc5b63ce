#pragma once

// A large JPEG like one a camera gives (smooth gradients plus sensor-like noise), for the benchmarks
// that resize pictures, and the command-line thumbnailer they compare themselves with.

#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

#include <glib.h>
#include <vips/vips8>

#include "measuring.hpp"

// libvips must be started first.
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

// Starts libvips as `program`, makes a camera-like JPEG in memory and writes it as "source.jpg" to
// a temporary folder named after `folderPrefix`, removed with the object.
struct CameraJpegFile {
    std::string jpeg;
    std::filesystem::path folder;
    std::filesystem::path file;

    CameraJpegFile(const char* program, const std::string& folderPrefix, int width, int height) {
        if (VIPS_INIT(program) != 0) {
            std::abort();
        }
        jpeg = cameraLikeJpeg(width, height);
        std::string templ = (std::filesystem::path(g_get_tmp_dir()) / (folderPrefix + "-XXXXXX")).string();
        if (g_mkdtemp(templ.data()) == nullptr) {
            std::abort();
        }
        folder = templ;
        file = folder / "source.jpg";
        std::ofstream(file, std::ios::binary).write(jpeg.data(), static_cast<std::streamsize>(jpeg.size()));
    }
    ~CameraJpegFile() {
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
    CameraJpegFile(const CameraJpegFile&) = delete;
    CameraJpegFile& operator=(const CameraJpegFile&) = delete;
};

// Runs the vipsthumbnail command once an iteration: `source`'s file filled to width × height (centre
// crop) and written as JPEG at `quality` into its folder, process start included (manual time). Skips
// the bench when the command is not installed or fails.
inline void benchVipsthumbnailFill(benchmark::State& state, const CameraJpegFile& source, int width, int height,
                                   int quality) {
    const std::string output = (source.folder / "thumb.jpg").string();
    const std::string command = "vipsthumbnail '" + source.file.string() + "' --size " + std::to_string(width) + "x" +
                                std::to_string(height) + " --smartcrop centre -o '" + output +
                                "[Q=" + std::to_string(quality) + "]' 2>/dev/null";
    if (std::system("command -v vipsthumbnail >/dev/null 2>&1") != 0) {
        state.SkipWithError("vipsthumbnail is not installed (package libvips-tools)");
        return;
    }
    tamsel::bench::timeCommand(state, command, "vipsthumbnail");
}
