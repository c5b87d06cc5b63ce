#pragma once

// What a user can ask a service to make from the selection: text, an image, a video, a video
// through a given number of selected images used as frames, a picture of the selected canvas
// region, or a composite.

#include <cstddef>
#include <functional>

namespace tamsel::records {

class RuckOperation {
public:
    enum class Kind { generateText, generateImage, generateVideo, generateTransition, screenshot, compose };

    static constexpr RuckOperation generateText() { return RuckOperation(Kind::generateText, 0); }
    static constexpr RuckOperation generateImage() { return RuckOperation(Kind::generateImage, 0); }
    static constexpr RuckOperation generateVideo() { return RuckOperation(Kind::generateVideo, 0); }
    static constexpr RuckOperation generateTransition(std::size_t imageCount) {
        return RuckOperation(Kind::generateTransition, imageCount);
    }
    static constexpr RuckOperation screenshot() { return RuckOperation(Kind::screenshot, 0); }
    static constexpr RuckOperation compose() { return RuckOperation(Kind::compose, 0); }

    constexpr Kind kind() const { return kind_; }
    // The frames of a transition; 0 for every other operation, so that equality compares the count
    // of transitions only.
    constexpr std::size_t imageCount() const { return imageCount_; }

    friend constexpr bool operator==(const RuckOperation&, const RuckOperation&) = default;

private:
    constexpr RuckOperation(Kind kind, std::size_t imageCount) : kind_(kind), imageCount_(imageCount) {}

    Kind kind_;
    std::size_t imageCount_;
};

}  // namespace tamsel::records

template <>
struct std::hash<tamsel::records::RuckOperation> {
    std::size_t operator()(const tamsel::records::RuckOperation& operation) const noexcept {
        return std::hash<std::size_t>()(static_cast<std::size_t>(operation.kind()) ^ (operation.imageCount() << 3));
    }
};
