#pragma once

// Small models and providers for pipeline tests: every answer is a field the test sets.

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "tolms/models/model.hpp"
#include "tolms/pipeline/pipeline_runner.hpp"
#include "tolms/run/provider.hpp"

namespace tolms::testing {

// Bytes that start like real media files: output downloads must hold the kind of media asked for.
inline const std::string kPngBytes = std::string("\x89PNG\r\n\x1A\n\0\0\0\rIHDR", 16) + " png";
inline const std::string kMp4Bytes = std::string("\0\0\0\030ftypmp42\0\0\0\0", 16) + " mp4";
inline const std::string kMp3Bytes = std::string("ID3\x04\0\0\0\0\0\0", 10) + " mp3";

// A model that is neither configurable nor priced.
class PlainModel : public Model {
public:
    std::string modelId = "plain-model";
    std::string displayName = "Plain Model";
    InputConstraints inputs{{InputElement::text()}};
    OutputConstraints outputs{{OutputElement::text()}};
    std::set<ProviderType> providers{ProviderType::openai};

    std::string id() const override { return modelId; }
    std::string name() const override { return displayName; }
    std::string version() const override { return "1"; }
    std::string modelIdentifier() const override { return modelId; }
    std::vector<std::string> aliases() const override { return {modelId}; }
    const InputConstraints& inputConstraints() const override { return inputs; }
    const OutputConstraints& outputConstraints() const override { return outputs; }
    std::set<ProviderType> compatibleProviders() const override { return providers; }
};

// A configurable, priced model whose configurations and price lists are given per provider.
class TestModel : public ProviderConfigurableModel, public PriceEstimatingModel {
public:
    std::string modelId = "test-model";
    std::string displayName = "Test Model";
    InputConstraints inputs{{InputElement::text()}};
    OutputConstraints outputs{{OutputElement::image()}};
    std::map<ProviderType, ProviderModelConfig> configs;
    std::map<ProviderType, PriceQuote::RateCard> rateCards;
    PriceUsage estimate;

    std::string id() const override { return modelId; }
    std::string name() const override { return displayName; }
    std::string version() const override { return "1"; }
    std::string modelIdentifier() const override { return modelId; }
    std::vector<std::string> aliases() const override { return {modelId}; }
    const InputConstraints& inputConstraints() const override { return inputs; }
    const OutputConstraints& outputConstraints() const override { return outputs; }
    std::set<ProviderType> compatibleProviders() const override {
        std::set<ProviderType> types;
        for (const auto& [type, config] : configs) {
            types.insert(type);
        }
        return types;
    }
    std::optional<ProviderModelConfig> providerConfig(ProviderType provider) const override {
        const auto found = configs.find(provider);
        return found == configs.end() ? std::nullopt : std::optional<ProviderModelConfig>(found->second);
    }
    std::optional<PriceQuote::RateCard> rateCard(ProviderType provider, const GenerationOptions&) const override {
        const auto found = rateCards.find(provider);
        return found == rateCards.end() ? std::nullopt : std::optional<PriceQuote::RateCard>(found->second);
    }
    PriceUsage estimatedUsage(const InputBundle&, const GenerationOptions&) const override { return estimate; }

    void configure(ProviderType provider, std::string remoteId, std::optional<InputMode> mode = std::nullopt) {
        configs.insert_or_assign(
            provider,
            ProviderModelConfig(std::move(remoteId), mode, [](const InputBundle& input, const GenerationOptions&) {
                return nlohmann::ordered_json{{"prompt", input.concatenatedText()}};
            }));
    }
};

// A configurable provider whose generation is a function the test sets.
class TestProvider : public ConfigurableProvider {
public:
    using Generation = std::function<std::expected<PipelineContext, PipelineError>(
        const ProviderModelConfig&, const PipelineContext&, std::stop_token)>;

    explicit TestProvider(ProviderType type = ProviderType::wavespeed, std::string name = "Test Provider")
        : type_(type), name_(std::move(name)) {}

    Generation generation = [](const ProviderModelConfig&, const PipelineContext& context, std::stop_token) {
        return std::expected<PipelineContext, PipelineError>(context);
    };
    std::optional<URL> apiBase;
    RequestModifier auth = [](URLRequest request) { return request; };
    mutable std::atomic<int> generateCalls{0};

    // The call counter starts again at zero in the copy.
    std::shared_ptr<const Provider> copy() const override {
        auto copied = std::make_shared<TestProvider>(type_, name_);
        copied->generation = generation;
        copied->apiBase = apiBase;
        copied->auth = auth;
        return copied;
    }
    ProviderType type() const override { return type_; }
    std::string name() const override { return name_; }
    std::expected<std::vector<ModelInfo>, PipelineError> listModels(std::stop_token) const override { return {}; }
    std::expected<void, PipelineError> validateAPIKey(std::stop_token) const override { return {}; }
    RequestModifier withAuth() const override { return auth; }
    std::optional<URL> apiBaseURL() const override { return apiBase; }

    std::expected<PipelineContext, PipelineError> generateWithConfig(const ProviderModelConfig& config,
                                                                     const PipelineContext& context,
                                                                     std::stop_token stop) const override {
        ++generateCalls;
        return generation(config, context, std::move(stop));
    }

private:
    ProviderType type_;
    std::string name_;
};

// A provider that also uploads: each upload answers "https://uploads.test/<n>.<ext>" and is
// recorded.
class UploadingProvider : public TestProvider, public InputUploader {
public:
    using TestProvider::TestProvider;

    struct Upload {
        Bytes data;
        std::string format;
    };

    std::optional<PipelineError> failure;

    std::vector<Upload> uploads() const {
        std::lock_guard lock(mutex_);
        return uploads_;
    }

    std::expected<URL, PipelineError> uploadImage(const Bytes& data, ImageFormat format, const RequestModifier&,
                                                  std::stop_token) const override {
        return record(data, rawValue(format));
    }
    std::expected<URL, PipelineError> uploadVideo(const Bytes& data, VideoFormat format, const RequestModifier&,
                                                  std::stop_token) const override {
        return record(data, rawValue(format));
    }
    std::expected<URL, PipelineError> uploadAudio(const Bytes& data, AudioFormat format, const RequestModifier&,
                                                  std::stop_token) const override {
        return record(data, rawValue(format));
    }

private:
    std::expected<URL, PipelineError> record(const Bytes& data, std::string_view format) const {
        if (failure) {
            return std::unexpected(*failure);
        }
        std::lock_guard lock(mutex_);
        uploads_.push_back({data, std::string(format)});
        return *URL::parse("https://uploads.test/" + std::to_string(uploads_.size()) + "." + std::string(format));
    }

    mutable std::mutex mutex_;
    mutable std::vector<Upload> uploads_;
};

// A step that runs a function; the function may report events through the context.
class LambdaStep : public PipelineStep {
public:
    using Body = std::function<StepResult(const PipelineContext&, std::stop_token)>;
    LambdaStep(std::string name, Body body) : name_(std::move(name)), body_(std::move(body)) {}
    std::string name() const override { return name_; }
    StepResult execute(const PipelineContext& context, std::stop_token stop) const override {
        return body_(context, std::move(stop));
    }

private:
    std::string name_;
    Body body_;
};

inline PipelineContext makeContext(InputBundle input = {}, std::shared_ptr<const Model> model = nullptr,
                                   std::shared_ptr<const Provider> provider = nullptr, GenerationOptions options = {}) {
    if (!model) {
        model = std::make_shared<TestModel>();
    }
    if (!provider) {
        provider = std::make_shared<TestProvider>();
    }
    return PipelineContext(std::move(input), std::move(model), std::move(provider), std::move(options));
}

// The events of a finished stream with the failure (if any) as the last element's error.
struct RunRecord {
    std::vector<PipelineEvent> events;
    std::optional<PipelineError> failure;

    const PipelineEvent::Completed* completed() const {
        return events.empty() ? nullptr : events.back().as<PipelineEvent::Completed>();
    }
};

inline RunRecord record(PipelineStream stream) {
    RunRecord run;
    for (PipelineResult& element : stream.collect()) {
        if (element) {
            run.events.push_back(std::move(*element));
        } else {
            run.failure = std::move(element.error());
        }
    }
    return run;
}

// The step names of the stepStarted events, in order.
inline std::vector<std::string> startedSteps(const RunRecord& run) {
    std::vector<std::string> names;
    for (const PipelineEvent& event : run.events) {
        if (const auto* started = event.as<PipelineEvent::StepStarted>()) {
            names.push_back(started->step);
        }
    }
    return names;
}

inline std::vector<std::string> stepNames(const StepList& steps) {
    std::vector<std::string> names;
    for (const auto& step : steps) {
        names.push_back(step->name());
    }
    return names;
}

}  // namespace tolms::testing
