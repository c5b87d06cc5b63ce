/*
 * Turns a width and height into the nearest Freepik ratio name the mapping knows, by exact match
 * first and by orientation after that.
 */
#include "tolms/wire/freepik_image_requests.hpp"

#include <utility>

namespace tolms {

FreepikAspectRatio freepikAspectRatio(const AspectRatio& given) {
    // Built anew through the constructor so the match below is made in lowest terms: 1920x1080
    // must equal 16:9.
    const AspectRatio ratio(given.width, given.height);
    const std::pair<const AspectRatio*, FreepikAspectRatio> named[] = {
        {&AspectRatio::ratio1x1(), FreepikAspectRatio::square1x1},
        {&AspectRatio::ratio4x3(), FreepikAspectRatio::classic4x3},
        {&AspectRatio::ratio3x4(), FreepikAspectRatio::traditional3x4},
        {&AspectRatio::ratio16x9(), FreepikAspectRatio::widescreen16x9},
        {&AspectRatio::ratio9x16(), FreepikAspectRatio::socialStory9x16},
        {&AspectRatio::ratio21x9(), FreepikAspectRatio::cinematic21x9},
    };
    for (const auto& [candidate, name] : named) {
        if (ratio == *candidate) {
            return name;
        }
    }
    // No exact match: 3:2 ends here as widescreen16x9, although the enum has standard3x2.
    if (ratio.width > ratio.height) {
        return FreepikAspectRatio::widescreen16x9;
    }
    if (ratio.height > ratio.width) {
        return FreepikAspectRatio::socialStory9x16;
    }
    return FreepikAspectRatio::square1x1;
}

}  // namespace tolms
