#include "tolms/wire/wavespeed_requests.hpp"

namespace tolms {

std::string wavespeedImageAspectRatioString(const AspectRatio& given) {
    const AspectRatio ratio(given.width, given.height);
    if (ratio == AspectRatio::ratio3x4()) {
        return "3:4";
    }
    if (ratio == AspectRatio::ratio4x3()) {
        return "4:3";
    }
    if (ratio == AspectRatio::ratio9x16()) {
        return "2:3";
    }
    return "3:2";
}

std::string wavespeedVideoAspectRatioString(const AspectRatio& given) {
    const AspectRatio ratio(given.width, given.height);
    if (ratio == AspectRatio::ratio9x16() || ratio == AspectRatio::ratio3x4()) {
        return "9:16";
    }
    if (ratio == AspectRatio::ratio1x1()) {
        return "1:1";
    }
    return "16:9";
}

std::string wavespeedListedAspectRatioString(const AspectRatio& given, std::initializer_list<AspectRatio> listed) {
    const AspectRatio ratio(given.width, given.height);
    for (const AspectRatio& name : listed) {
        if (ratio == AspectRatio(name.width, name.height)) {
            // Written as the routes know it, not in lowest terms.
            return name == AspectRatio::ratio21x9() ? "21:9" : name.description();
        }
    }
    return "16:9";
}

}  // namespace tolms
