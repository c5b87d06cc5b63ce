#pragma once

// The shared visual vocabulary of the native interface: colours from hex text and the opacity of the
// fade at the bottom of scrolling content.

#include <gdk/gdk.h>

#include <string_view>

namespace tamsel::platform::ui {

struct ScrollMetrics {
    double contentHeight = 0;
    double containerHeight = 0;
    double offsetY = 0;
    bool operator==(const ScrollMetrics&) const = default;
};

namespace AppStyle {

// White space at both ends and every "#" are dropped; the rest is read as hexadecimal and only its
// low 24 bits count (red, green, blue). Text that is not hexadecimal gives opaque black.
GdkRGBA color(std::string_view hex);

// Full while at least `fadeHeight` of content remains below the visible part, thinning over the last
// `fadeHeight`, gone at the end.
double scrollFadeOpacity(const ScrollMetrics& metrics, double fadeHeight);

}  // namespace AppStyle

}  // namespace tamsel::platform::ui
