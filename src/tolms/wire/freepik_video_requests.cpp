#include "tolms/wire/freepik_video_requests.hpp"

#include "platform/enum_text.hpp"

namespace tolms {

FreepikSeedanceAspectRatio freepikSeedanceAspectRatio(const AspectRatio& ratio) {
    const AspectRatio reduced(ratio.width, ratio.height);
    if (reduced == AspectRatio::ratio9x16()) {
        return FreepikSeedanceAspectRatio::socialStory9x16;
    }
    if (reduced == AspectRatio::ratio4x3()) {
        return FreepikSeedanceAspectRatio::classic4x3;
    }
    if (reduced == AspectRatio::ratio3x4()) {
        return FreepikSeedanceAspectRatio::traditional3x4;
    }
    if (reduced == AspectRatio::ratio1x1()) {
        return FreepikSeedanceAspectRatio::square1x1;
    }
    if (reduced == AspectRatio::ratio21x9()) {
        return FreepikSeedanceAspectRatio::filmHorizontal21x9;
    }
    return FreepikSeedanceAspectRatio::widescreen16x9;
}

}  // namespace tolms
