#include "tolms/wire/runway_requests.hpp"

#include <array>
#include <string_view>

namespace tolms {

namespace {

struct RatioStrings {
    std::string_view landscape16x9;
    std::string_view portrait9x16;
    std::string_view landscape4x3;
    std::string_view portrait3x4;
    std::string_view square;
};

std::string ratioString(const AspectRatio& given, const RatioStrings& strings) {
    // Compared in lowest terms, so that a ratio kept as written (32:18) still finds its size.
    const AspectRatio ratio(given.width, given.height);
    const std::array<std::pair<const AspectRatio*, std::string_view>, 5> known{{
        {&AspectRatio::ratio16x9(), strings.landscape16x9},
        {&AspectRatio::ratio9x16(), strings.portrait9x16},
        {&AspectRatio::ratio4x3(), strings.landscape4x3},
        {&AspectRatio::ratio3x4(), strings.portrait3x4},
        {&AspectRatio::ratio1x1(), strings.square},
    }};
    for (const auto& [candidate, text] : known) {
        if (ratio == *candidate) {
            return std::string(text);
        }
    }
    return std::string(ratio.width < ratio.height ? strings.portrait9x16 : strings.landscape16x9);
}

}  // namespace

namespace runway {

std::string textToImageRatio(const AspectRatio& ratio) {
    return ratioString(ratio, {"1920:1080", "1080:1920", "1440:1080", "1080:1440", "1024:1024"});
}

std::string textToVideoRatio(const AspectRatio& ratio) {
    return ratioString(ratio, {"1920:1080", "1080:1920", "1920:1080", "1080:1920", "1920:1080"});
}

std::string videoRatio(const AspectRatio& ratio) {
    return ratioString(ratio, {"1280:720", "720:1280", "1104:832", "832:1104", "960:960"});
}

}  // namespace runway

}  // namespace tolms
