/*
 * Checks what a provider adapter gets from the base classes when it overrides nothing, and that a
 * run does not depend on the adapter value it was started from. The first tests call the defaults
 * for authentication, account lookup and uploads directly on two small adapters. The last one
 * starts a run on a value, destroys the value while a gate keeps the model call from answering,
 * then opens the gate and reads the run's outcome. A mutex-guarded set of live addresses lets that
 * call find out whether its own object still exists.
 */
#include "tolms/run/provider.hpp"

#include <gtest/gtest.h>

#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <set>

#include "tolms/pipeline/pipeline_fixtures.hpp"

using namespace tolms;
using namespace tolms::testing;

namespace {

// An adapter that keeps every default.
class PlainProvider : public Provider, public InputUploader {
public:
    std::shared_ptr<const Provider> copy() const override { return std::make_shared<PlainProvider>(*this); }
    ProviderType type() const override { return ProviderType::openai; }
    std::string name() const override { return "OpenAI"; }
    std::expected<std::vector<ModelInfo>, PipelineError> listModels(std::stop_token) const override { return {}; }
    std::expected<void, PipelineError> validateAPIKey(std::stop_token) const override { return {}; }
};

// One with its own credential.
class KeyedProvider : public PlainProvider {
public:
    // copy() has to be restated here: the inherited one would build a PlainProvider, and the copy
    // would lose the withAuth() below.
    std::shared_ptr<const Provider> copy() const override { return std::make_shared<KeyedProvider>(*this); }
    RequestModifier withAuth() const override { return HTTP::authBearer("sk-1"); }
};

// Every LiveProvider value that exists, so that a call can tell whether it reached a live one.
std::mutex gLiveMutex;
// Both constructors insert an address and the destructor erases it, under gLiveMutex, because a
// run may use and release its copy on a thread other than the test's.
std::set<const void*> gLive;

// An adapter whose model call waits for the test to open the gate, then answers whether the value
// it was called on still exists.
class LiveProvider : public ConfigurableProvider {
public:
    struct Gate {
        std::promise<void> open;
        // Initialised from `open`, so it must stay declared after it. Being shared, it can be
        // waited on by several calls, and once the promise is set later calls pass at once.
        std::shared_future<void> opened = open.get_future().share();
    };

    explicit LiveProvider(std::shared_ptr<Gate> gate) : gate_(std::move(gate)) { enter(); }
    // Written out because the implicit copy constructor would share the gate without registering
    // the new address, and generateWithConfig() would then take a living copy for a dead one.
    LiveProvider(const LiveProvider& other) : ConfigurableProvider(other), gate_(other.gate_) { enter(); }
    ~LiveProvider() override {
        std::lock_guard lock(gLiveMutex);
        gLive.erase(this);
    }

    std::shared_ptr<const Provider> copy() const override { return std::make_shared<LiveProvider>(*this); }
    ProviderType type() const override { return ProviderType::wavespeed; }
    std::string name() const override { return "Live"; }
    std::expected<std::vector<ModelInfo>, PipelineError> listModels(std::stop_token) const override { return {}; }
    std::expected<void, PipelineError> validateAPIKey(std::stop_token) const override { return {}; }

    std::expected<PipelineContext, PipelineError> generateWithConfig(const ProviderModelConfig&,
                                                                     const PipelineContext& context,
                                                                     std::stop_token) const override {
        // The wait comes before the lock. The destructor needs gLiveMutex too, so waiting with it
        // held would block the test's reset(), and the gate would never open.
        gate_->opened.wait();
        std::lock_guard lock(gLiveMutex);
        if (!gLive.contains(this)) {
            return std::unexpected(PipelineError(PipelineError::PipelineAborted{"called on a provider that is gone"}));
        }
        return context;
    }

private:
    void enter() {
        std::lock_guard lock(gLiveMutex);
        gLive.insert(this);
    }

    std::shared_ptr<Gate> gate_;
};

// std::nullopt leaves the header out, while an empty string sets it to an empty value; the header
// test needs both.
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
    // The scheme need not be Bearer, but something must follow it. "Bearer " with one space has no
    // credential, while in "Bearer  " the second space already counts as one, so the rest is not
    // trimmed.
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
    // authenticate() takes its modifier from withAuth(), so overriding that one method is enough
    // to sign the request.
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

// The facade's factories hand out adapters as values and models start runs on them: the caller's
// value may go away while the run goes on.
TEST(ProviderRunTest, ARunOutlivesTheProviderValueItWasStartedOn) {
    auto model = std::make_shared<TestModel>();
    model->configure(ProviderType::wavespeed, "m");
    auto gate = std::make_shared<LiveProvider::Gate>();
    // Held in an optional so that reset() can end the value's life in the middle of the run.
    std::optional<LiveProvider> provider(std::in_place, gate);

    PipelineStream run = generate(model, *provider, InputBundle{.texts = {"a"}}, {});
    // The value must be gone before the gate opens. Only then does passing the gLive check prove
    // that the model call runs on a copy.
    provider.reset();
    gate->open.set_value();

    const RunRecord result = record(std::move(run));
    ASSERT_FALSE(result.failure) << result.failure->message();
    ASSERT_FALSE(result.events.empty());
    EXPECT_NE(result.events.back().as<PipelineEvent::Completed>(), nullptr);

    // A class derived from an adapter that leaves copy() to its base would run as that base.
    class Derived : public LiveProvider {
    public:
        using LiveProvider::LiveProvider;
    };
    // Derived inherits a copy() that makes a plain LiveProvider, and such a run is refused with
    // PipelineAborted. The gate is already open from the first run, so a call that did get through
    // would not hang.
    const Derived derived(gate);
    const RunRecord refused = record(generate(model, derived, InputBundle{.texts = {"a"}}, {}));
    ASSERT_TRUE(refused.failure);
    EXPECT_NE(refused.failure->as<PipelineError::PipelineAborted>(), nullptr) << refused.failure->message();
}
