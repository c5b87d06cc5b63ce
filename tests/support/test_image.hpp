#pragma once
// Real PNG pictures made at test time, so that no binary fixture has to be kept in the repository.
#include <cstdint>
#include <string>
#include <vector>

namespace tamsel::testing {

struct Rgba {
    std::uint8_t red = 0;
    std::uint8_t green = 0;
    std::uint8_t blue = 0;
    std::uint8_t alpha = 255;
};

// A PNG of the size (RGBA, 8 bits a channel) whose every pixel is `colour`: opaque black unless told.
std::string pngBytes(int width, int height, Rgba colour = {});
// A PNG of the size from its pixels, row by row, four bytes (red, green, blue, alpha) each.
std::string pngBytesOfPixels(int width, int height, const std::vector<std::uint8_t>& rgba);

}  // namespace tamsel::testing
