#include "records/openai_requests.hpp"

#include <gtest/gtest.h>

#include "platform/json.hpp"

namespace tamsel::records {
namespace {

// Each item gets a random id, so expectations can rest only on its kind and reference.
Tolm item(Tolm::Kind kind, std::string dataRef) {
    return Tolm{Uuid::random(), kind, std::move(dataRef), std::nullopt, {}, {}};
}

Tolm text(std::string value) {
    return item(Tolm::Kind::text, std::move(value));
}
Tolm image(std::string ref) {
    return item(Tolm::Kind::image, std::move(ref));
}

constexpr const char* kDefaultPrompt = "Generate an image based on these references.";

TEST(ImageCompositionRequestTest, PromptAndReferences) {
    struct Case {
        const char* name;
        std::vector<Tolm> inputs;
        std::optional<std::string> prompt;  // nothing: no request
        std::vector<std::string> urls;
    };
    // Six images are one more than the request takes; the expected list keeps the first five in
    // order.
    std::vector<Tolm> sixImages;
    std::vector<std::string> firstFive;
    for (int i = 0; i < 6; ++i) {
        sixImages.push_back(image("http://localhost:8123/assets/" + std::to_string(i) + ".png"));
        if (i < 5) {
            firstFive.push_back(sixImages.back().dataRef);
        }
    }
    // Texts are joined untrimmed, so "a" and "b" give "a\n b", while blank ones are dropped,
    // including one made of the ideographic space U+3000. An image item is enough to bring in the
    // default prompt even if its reference yields no URL. Video, audio, shapes and composites
    // contribute nothing.
    const Case cases[] = {
        {"text kept untrimmed, blank text dropped",
         {text("  word  "), text(" \n\t "), image("data:image/png;base64,iVBORw0KGgo=")},
         "  word  ",
         {"data:image/png;base64,iVBORw0KGgo="}},
        {"texts joined by a line feed and one space", {text("a"), text("b")}, "a\n b", {}},
        {"six images and no text", sixImages, kDefaultPrompt, firstFive},
        {"video and audio only",
         {item(Tolm::Kind::video, "file:///v.mov"), item(Tolm::Kind::audio, "file:///a.m4a")},
         std::nullopt,
         {}},
        {"unparsable image still asks for the default prompt", {image("not a url")}, kDefaultPrompt, {}},
        {"empty image reference is skipped",
         {image(""), image("file:///images/x.png")},
         kDefaultPrompt,
         {"file:///images/x.png"}},
        {"shapes and composites take no part",
         {item(Tolm::Kind::shape, "shape:a"), item(Tolm::Kind::composite, "x"), text("draw")},
         "draw",
         {}},
        {"no inputs", {}, std::nullopt, {}},
        {"only blank texts", {text(""), text("\u3000")}, std::nullopt, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto request = makeImageCompositionRequest(c.inputs);
        // Stops the test when only one side is empty, so both optionals can be read once the check
        // below has passed.
        ASSERT_EQ(request.has_value(), c.prompt.has_value());
        if (!request) {
            continue;
        }
        // Compares the whole map, so an additional parameter would fail the test as well.
        EXPECT_EQ(request->parameters,
                  (std::map<std::string, std::string>{{"model", "gpt-image-1"}, {"prompt", *c.prompt}}));
        EXPECT_EQ(request->referenceURLs, c.urls);
    }
}

records::ImagePart part(std::string mime, std::string bytes) {
    return {"img", "img.png", std::move(mime), std::move(bytes)};
}

// Stands in for the job's image conversion: each image item whose reference is "ok:<bytes>"
// becomes a PNG part with those bytes; any other image item cannot be read.
std::vector<records::ImagePart> fakeConversion(const std::vector<Tolm>& items) {
    std::vector<records::ImagePart> parts;
    for (const Tolm& tolm : items) {
        // An image without the prefix is skipped silently, so the result can be shorter than the
        // input. The substr(3) call drops "ok:".
        if (tolm.kind == Tolm::Kind::image && tolm.dataRef.starts_with("ok:")) {
            parts.push_back(part("image/png", tolm.dataRef.substr(3)));
        }
    }
    return parts;
}

TEST(ImageDescriptionRequestTest, ContentParts) {
    // The letters A and B are "QQ==" and "Qg==" in base64. ordered_json keeps the members in the
    // order written here.
    const nlohmann::ordered_json imageA = {{"type", "image_url"},
                                           {"image_url", {{"url", "data:image/png;base64,QQ=="}}}};
    const nlohmann::ordered_json imageB = {{"type", "image_url"},
                                           {"image_url", {{"url", "data:image/png;base64,Qg=="}}}};
    const auto textPart = [](const char* value) { return nlohmann::ordered_json{{"type", "text"}, {"text", value}}; };
    struct Case {
        const char* name;
        std::vector<Tolm> items;
        std::optional<std::vector<nlohmann::ordered_json>> content;
    };
    // The default sentence depends on how many images were converted, not on how many were given:
    // one broken and one good image still ask for "this image". Repeated images are kept. A typed
    // text replaces the default and is sent untrimmed. If nothing usable remains, there is no
    // request.
    const Case cases[] = {
        {"empty list", {}, std::nullopt},
        {"only blank texts", {text(" "), text("\n")}, std::nullopt},
        {"only videos", {item(Tolm::Kind::video, "ok:A")}, std::nullopt},
        {"one image", {image("ok:A")}, std::vector{textPart("Describe this image."), imageA}},
        {"several images",
         {image("ok:A"), image("ok:B"), image("ok:A")},
         std::vector{textPart("Describe these images."), imageA, imageB, imageA}},
        {"text kept as typed, no default",
         {text("  look\n"), image("ok:A")},
         std::vector{textPart("  look\n"), imageA}},
        {"two texts", {text("one"), text("two")}, std::vector{textPart("one"), textPart("two")}},
        {"blank text counts as none",
         {text("   "), image("ok:B")},
         std::vector{textPart("Describe this image."), imageB}},
        {"unreadable image dropped",
         {image("broken"), image("ok:A")},
         std::vector{textPart("Describe this image."), imageA}},
        {"the only usable item unreadable", {image("broken")}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto request = makeImageDescriptionRequest(c.items, fakeConversion);
        ASSERT_EQ(request.has_value(), c.content.has_value());
        if (!request) {
            continue;
        }
        EXPECT_EQ(request->model, "gpt-4o");
        // array() makes the outer value a list holding one user message, whatever the braces would
        // otherwise be taken for.
        const nlohmann::ordered_json expected =
            nlohmann::ordered_json::array({nlohmann::ordered_json{{"role", "user"}, {"content", *c.content}}});
        // Comparing the written text makes the order of members count too.
        EXPECT_EQ(platform::writeJson(request->messages), platform::writeJson(expected));
    }
}

}  // namespace
}  // namespace tamsel::records
