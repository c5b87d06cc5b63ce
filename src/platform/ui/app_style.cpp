#include "platform/ui/app_style.hpp"

#include <algorithm>
#include <cstdint>
#include <string>

namespace tamsel::platform::ui::AppStyle {

GdkRGBA color(std::string_view hex) {
    constexpr std::string_view kSpace = " \t\n\r\v\f";
    const auto first = hex.find_first_not_of(kSpace);
    hex = first == std::string_view::npos ? std::string_view() : hex.substr(first, hex.find_last_not_of(kSpace) - first + 1);
    std::string digits;
    for (char c : hex)
        if (c != '#') digits.push_back(c);
    std::uint64_t value = 0;
    bool readable = !digits.empty() && digits.size() <= 16;
    for (char c : digits) {
        int digit = -1;
        if (c >= '0' && c <= '9') digit = c - '0';
        else if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
        if (digit < 0) {
            readable = false;
            break;
        }
        value = value << 4 | static_cast<std::uint64_t>(digit);
    }
    if (!readable) value = 0;
    return GdkRGBA{static_cast<float>((value >> 16 & 0xFF) / 255.0), static_cast<float>((value >> 8 & 0xFF) / 255.0),
                   static_cast<float>((value & 0xFF) / 255.0), 1.0f};
}

double scrollFadeOpacity(const ScrollMetrics& metrics, double fadeHeight) {
    const double rest = std::max(0.0, metrics.contentHeight - metrics.containerHeight - metrics.offsetY);
    if (fadeHeight <= 0) return rest > 0 ? 1.0 : 0.0;
    return std::min(1.0, rest / fadeHeight);
}

}  // namespace tamsel::platform::ui::AppStyle
