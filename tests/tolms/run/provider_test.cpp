#include "tolms/run/provider.hpp"

#include <gtest/gtest.h>

using namespace tolms;

namespace {

// An adapter that keeps every default.
class PlainProvider : public Provider, public InputUploader {
public:
    ProviderType type() const override { return ProviderType::openai; }
    std::string name() const override { return "OpenAI"; }
    std::expected<std::vector<ModelInfo>, PipelineError> listModels(std::stop_token) const override { return {}; }
    std::expected<void, PipelineError> validateAPIKey(std::stop_token) const override { return {}; }
};

// One with its own credential.
class KeyedProvider : public PlainProvider {
public:
    RequestModifier withAuth() const override { return HTTP::authBearer("sk-1"); }
};

URLRequest requestWith(std::optional<std::string> authorization) {
    URLRequest request = HTTP::forURL(*URL::parse("https://api.example.com/v1/models"));
    if (authorization) {
        request.headers.set("Authorization", *authorization);
    }
    return request;
}

}  // namespace

TEST(ProviderDefaultsTest, AuthorizationHeaderTest) {
    const PlainProvider provider;
    const std::pair<std::optional<std::string>, bool> cases[] = {
        {std::nullopt, false}, {"", false},         {"Bearer ", false},
        {"Bearer sk-1", true}, {"Basic abc", true}, {"Bearer  ", true},
    };
    for (const auto& [header, expected] : cases) {
        EXPECT_EQ(provider.isAuthenticated(requestWith(header)), expected) << header.value_or("<none>");
    }
}

TEST(ProviderDefaultsTest, AuthorisationAndAccountDefaults) {
    const PlainProvider plain;
    const URLRequest request = requestWith(std::nullopt);
    EXPECT_EQ(plain.authenticate(request), request) << "the default modifier changes nothing";

    const KeyedProvider keyed;
    const URLRequest signed_ = keyed.authenticate(request);
    EXPECT_EQ(signed_.headers.value("Authorization"), "Bearer sk-1");
    EXPECT_TRUE(keyed.isAuthenticated(signed_));

    const auto account = plain.getAccountInfo({});
    ASSERT_FALSE(account.has_value());
    EXPECT_EQ(account.error().message(), "Operation not supported: getAccountInfo");
}

TEST(ProviderDefaultsTest, UploadDefaultsFailAsNotSupported) {
    const PlainProvider uploader;
    const RequestModifier identity = [](URLRequest r) { return r; };
    EXPECT_EQ(uploader.uploadImage("x", ImageFormat::png, identity, {}).error().message(),
              "Operation not supported: image upload");
    EXPECT_EQ(uploader.uploadVideo("x", VideoFormat::mp4, identity, {}).error().message(),
              "Operation not supported: video upload");
    EXPECT_EQ(uploader.uploadAudio("x", AudioFormat::wav, identity, {}).error().message(),
              "Operation not supported: audio upload");
}
