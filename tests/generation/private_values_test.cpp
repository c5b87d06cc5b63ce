#include "generation/private_values.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tamsel::generation {
namespace {

using records::Tolm;

Tolm item(Tolm::Kind kind, std::string dataRef, records::StringMap meta = {}) {
    Tolm made;
    made.kind = kind;
    made.dataRef = std::move(dataRef);
    made.meta = std::move(meta);
    return made;
}

// Each item's private values, in the forms a provider's quote of the request gives them; what is no
// prompt nor path stays readable.
TEST(PrivateValues, AQuoteOfTheRequestLosesThePromptsAndPathsInEveryForm) {
    const std::vector<Tolm> items = {
        item(Tolm::Kind::text, "draw \"the plan\"\nin blue"),
        // A blank text is no prompt: spaces and line breaks stay.
        item(Tolm::Kind::text, " \n "),
        item(Tolm::Kind::image, "file:///home/alice/My%20Files/a.png"),
        item(Tolm::Kind::image, "http://127.0.0.1:4000/assets/b.png",
             {{"kivoOriginalLocationPath", "/home/alice/Private/b.png"}}),
        item(Tolm::Kind::video, "data:video/mp4;base64,AAAA", {{"fileURL", "file:///home/alice/clips/c%231.mp4"}}),
    };
    platform::SecretRedactor kept;
    learnPrivateValues(kept, items, "/home/alice/Workspace/");

    const std::pair<std::string, std::string> quotes[] = {
        {"prompt: draw \"the plan\"\nin blue.", "prompt: <redacted>."},
        {R"({"prompt":"draw \"the plan\"\nin blue"})", R"({"prompt":"<redacted>"})"},
        {"could not read /home/alice/My Files/a.png", "could not read <redacted>"},
        {"bad image file:///home/alice/My%20Files/a.png", "bad image <redacted>"},
        {"from /home/alice/Private/b.png or file:///home/alice/Private/b.png", "from <redacted> or file://<redacted>"},
        {"clip /home/alice/clips/c#1.mp4", "clip <redacted>"},
        {"copy /home/alice/Workspace/interactions/RUCK_1/inputs/in_01.png",
         "copy <redacted>/interactions/RUCK_1/inputs/in_01.png"},
        {"Server error (400): rate limited\n try again", "Server error (400): rate limited\n try again"},
    };
    for (const auto& [quote, cleaned] : quotes) {
        EXPECT_EQ(kept.redact(quote), cleaned) << quote;
    }
}

}  // namespace
}  // namespace tamsel::generation
