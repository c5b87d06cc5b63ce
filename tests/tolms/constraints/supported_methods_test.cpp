#include "tolms/constraints/supported_methods.hpp"

#include <gtest/gtest.h>

using namespace tolms;

namespace {
using E = InputElement;
using Names = std::vector<std::string>;
}  // namespace

TEST(SupportedMethodsTest, DerivedFromOutputsAndAcceptedInputs) {
    const std::vector<E> text{E::text()};
    const std::vector<E> textImages{E::text(), E::images({1, 4})};
    const std::vector<E> textImage{E::text(), E::image()};
    const std::vector<E> textPositioned{E::text(), E::positionedImages({1, 2})};
    struct Case {
        std::vector<OutputKind> outputs;
        InputConstraints inputs;
        Names expected;
    };
    const std::vector<Case> cases = {
        {{OutputKind::image}, {text, textImages}, {"text-to-image"}},
        {{OutputKind::text}, {text, textImages}, {"image-to-text", "text-to-text"}},
        {{OutputKind::text}, {{E::text(), E::positionedImage(0)}}, {"text-to-text"}},
        {{OutputKind::video}, {text, textImage, {E::video()}}, {"image-to-video", "text-to-video", "video-to-video"}},
        {{OutputKind::video}, {textImage}, {"image-to-video"}},
        {{OutputKind::video}, {{E::image()}, textImage}, {"image-to-video"}},
        {{OutputKind::video}, {{E::text(), E::audio()}}, {"text-to-video"}},
        {{OutputKind::video}, {{E::text(), E::video()}}, {"video-to-video"}},
        {{OutputKind::video}, {text, textImage, textPositioned}, {"image-to-video", "text-to-video"}},
        {{OutputKind::video}, {textPositioned}, {"text-to-video"}},
        {{OutputKind::audio}, {text, textImages}, {}},
        {{}, {text}, {}},
        {{OutputKind::text, OutputKind::video}, {text}, {"text-to-text", "text-to-video"}},
        {{OutputKind::image, OutputKind::image}, {text}, {"text-to-image"}},
        {{OutputKind::text}, {}, {"text-to-text"}},
        {{OutputKind::video}, {}, {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(supportedMethods(c.outputs, c.inputs), c.expected);
        EXPECT_EQ(capabilities(c.outputs, c.inputs), c.expected);
    }
    EXPECT_EQ(defaultAliases("flux-2-pro"), Names{"flux-2-pro"});
}
