#pragma once

// The contract between a catalogue model and the rest of the library. The pipeline and the
// adapters hold a model as a `Model` and ask for the two further capabilities with dynamic_cast:
// `ProviderConfigurableModel` (how to call the model on a provider) and `PriceEstimatingModel`
// (its price list there and the usage it expects).
//
// A model type describes each provider that can run it with a nested representation type:
// `GeminiAPI`, `Vertex`, `OpenAI`, `Runway` (the model makes the body; the adapter addresses the
// remote model id) or `Wavespeed`, `Freepik` (the model makes the whole request, endpoint
// included). A representation has only static members:
//
//   struct Wavespeed : RequestRepresentationBase<Wavespeed> {
//       using RequestBody = WavespeedImageRequest;
//       static std::string remoteModelId() { return "wavespeed-ai/flux-2-pro"; }
//       static PriceQuote::RateCard rateCard(const GenerationOptions& options);
//       static ProviderRequest<RequestBody> makeRequest(const InputBundle&, const GenerationOptions&);
//   };
//
// `inputMode()` is absent unless the representation declares one; a Freepik representation may
// name the path its tasks are polled under (`pollPath()`). A representation that derives from
// `PendingRepresentation` as well names its remote model id and input mode only: the model is
// configured on that provider but builds no request and has no price list there yet.
//
// `CatalogueModel<M>` answers providerConfig and rateCard from the representations M declares,
// and gives every rate card its provider's currency. Building a request never fails: inputs a
// body cannot carry were refused by validate() or are left out.
//
// Every catalogue model can also start a generation on an adapter itself:
//
//   PipelineStream run = Tolms::Models::seedream().generate(provider, input, options);

#include <cmath>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "tolms/constraints/input_constraints.hpp"
#include "tolms/constraints/input_validation.hpp"
#include "tolms/constraints/output_constraints.hpp"
#include "tolms/constraints/price.hpp"
#include "tolms/constraints/provider_model_config.hpp"
#include "tolms/core/pipeline_error.hpp"
#include "tolms/core/pipeline_input.hpp"
#include "tolms/core/provider_configuration.hpp"
#include "tolms/pipeline/pipeline_runner.hpp"

namespace tolms {

class Model {
public:
    virtual ~Model() = default;

    // The catalogue key, lower case ("veo-3.1").
    virtual std::string id() const = 0;
    // The display name ("Veo 3.1"), also the model's name in validation messages.
    virtual std::string name() const = 0;
    virtual std::string version() const = 0;
    // A second identifier, often equal to id ("gen4_turbo" for "gen4-turbo").
    virtual std::string modelIdentifier() const = 0;
    // The names the registry finds the model by; the first is the id. Without a list of its own,
    // a model is found by its id alone.
    virtual std::vector<std::string> aliases() const;
    virtual std::optional<std::string> remark() const { return std::nullopt; }
    // The capability names ("text-to-image", …) derived from what the model accepts and produces.
    virtual std::vector<std::string> capabilities() const;
    virtual const InputConstraints& inputConstraints() const = 0;
    virtual const OutputConstraints& outputConstraints() const = 0;
    // Exactly the providers the model has a representation for.
    virtual std::set<ProviderType> compatibleProviders() const = 0;
    // The bundle unchanged when it fits an accepted combination, else the first failing check.
    [[nodiscard]] virtual std::expected<InputBundle, PipelineError> validate(const InputBundle& bundle) const;
    // The clip length (seconds) the options ask of the model, which the run checks against its
    // output constraints before anything is sent; nothing when none is asked (a NaN asks for none,
    // so the model's default applies) or the model takes no length.
    virtual std::optional<double> requestedDuration(const GenerationOptions& options) const;
};

class ProviderConfigurableModel : public virtual Model {
public:
    // How to run the model on the provider; nothing when the model has no representation for it.
    // Each call builds a fresh configuration.
    virtual std::optional<ProviderModelConfig> providerConfig(ProviderType provider) const = 0;
    // Where the Freepik adapter polls this model's tasks, when the model's Freepik representation
    // names its own path.
    virtual std::optional<std::string> freepikPollPath() const { return std::nullopt; }
};

class PriceEstimatingModel : public virtual Model {
public:
    // The model's price list on the provider for a generation with these options; nothing when
    // the model has no representation for it.
    virtual std::optional<PriceQuote::RateCard> rateCard(ProviderType provider,
                                                         const GenerationOptions& options) const = 0;
    // The quantities the price list applies to, estimated before the generation.
    virtual PriceUsage estimatedUsage(const InputBundle& input, const GenerationOptions& options) const = 0;
};

// What a model needs of an adapter to start a generation on it. Provider (tolms/run/provider.hpp)
// is the one implementation; the models sit below the adapters and know them only by this.
class ModelRunner {
public:
    virtual ~ModelRunner() = default;
    // The display name, as error messages name the adapter.
    virtual std::string name() const = 0;
    virtual bool supports(const Model& model) const = 0;
    // One run of the model with the adapter's own credential; it returns at once.
    virtual PipelineStream generate(std::shared_ptr<const Model> model, InputBundle input,
                                    GenerationOptions options) const = 0;
};

// A duration parameter (seconds) for a body that takes whole seconds: truncated toward zero.
// NaN counts as no duration, so the model's default applies; a value beyond the 64-bit range
// stops at its end instead of trapping.
std::optional<std::int64_t> wholeSeconds(std::optional<double> seconds);

// The "durationSeconds" of the options' parameter record P, as requestedDuration answers it.
template <class P>
std::optional<double> durationParameter(const GenerationOptions& options) {
    const std::optional<P> parameters = options.parameters<P>();
    if (!parameters || !parameters->durationSeconds) {
        return std::nullopt;
    }
    const auto seconds = static_cast<double>(*parameters->durationSeconds);
    return std::isnan(seconds) ? std::nullopt : std::optional(seconds);
}

// One generation of `model` on `provider`, authorised with the provider's own credential
// (withAuth()): the provider's run when it supports the model. Otherwise a stream that holds one
// failure, providerNotSupported with the provider's name, and then ends; no request is made. The
// run holds the model; `model` must not be null. The run never borrows the provider (see
// Provider::generate).
PipelineStream generate(std::shared_ptr<const Model> model, const ModelRunner& provider, InputBundle input,
                        GenerationOptions options);

// ---- representations ----

// The body of a representation whose requests are not written yet. No adapter knows this type,
// and its JSON form is null, which no provider takes for a request.
struct PendingRequestBody {
    friend bool operator==(const PendingRequestBody&, const PendingRequestBody&) = default;
    friend std::nullptr_t jsonForm(const PendingRequestBody&) { return nullptr; }
};

// Mixed into a representation, beside its base, while the model's request builder and price list
// for that provider are still to be written. The configuration is complete (remote model id,
// input mode) and its builder answers a PendingRequestBody; the model has no rate card there.
// Writing them means: drop this base, set RequestBody, and define rateCard and makeRequestBody
// (Gemini API, Vertex, OpenAI, Runway) or makeRequest (Wavespeed, Freepik).
template <class Rep>
struct PendingRepresentation {
    using RequestBody = PendingRequestBody;
    static RequestBody makeRequestBody(const InputBundle&, const GenerationOptions&) { return {}; }
    static ProviderRequest<RequestBody> makeRequest(const InputBundle&, const GenerationOptions&) {
        return {std::string(Rep::remoteModelId()), {}};
    }
};

template <class Rep>
concept UnwrittenRepresentation = std::derived_from<Rep, PendingRepresentation<Rep>>;

// The parts every representation has. A written one prices the model; a pending one does not yet.
template <class Rep>
concept ProviderRepresentation = requires(const GenerationOptions& options) {
    typename Rep::RequestBody;
    requires JsonEncodableBody<typename Rep::RequestBody>;
    { Rep::remoteModelId() } -> std::convertible_to<std::string>;
    { Rep::inputMode() } -> std::same_as<std::optional<InputMode>>;
    { Rep::modelConfig() } -> std::same_as<ProviderModelConfig>;
    requires UnwrittenRepresentation<Rep> || requires(const GenerationOptions& given) {
        { Rep::rateCard(given) } -> std::same_as<PriceQuote::RateCard>;
    };
};

// Gemini API, Vertex, OpenAI, Runway: the model makes the body, sent to the remote model id.
template <class Rep>
concept BodyRepresentation = ProviderRepresentation<Rep> &&
    requires(const InputBundle& input, const GenerationOptions& options) {
    { Rep::makeRequestBody(input, options) } -> std::same_as<typename Rep::RequestBody>;
};

// Wavespeed, Freepik: the model chooses the endpoint too.
template <class Rep>
concept RequestRepresentation = ProviderRepresentation<Rep> &&
    requires(const InputBundle& input, const GenerationOptions& options) {
    { Rep::makeRequest(input, options) } -> std::same_as<ProviderRequest<typename Rep::RequestBody>>;
};

// modelConfig() of a body representation: each built request goes to the remote model id.
template <class Rep>
struct BodyRepresentationBase {
    // Most providers take media in their default way; a representation that differs hides this.
    static std::optional<InputMode> inputMode() { return std::nullopt; }

    static ProviderModelConfig modelConfig() {
        return ProviderModelConfig(std::string(Rep::remoteModelId()), Rep::inputMode(),
                                   [](const InputBundle& input, const GenerationOptions& options) {
                                       return Rep::makeRequestBody(input, options);
                                   });
    }
};

// modelConfig() of a request representation: the endpoint is whatever makeRequest chose.
template <class Rep>
struct RequestRepresentationBase {
    static std::optional<InputMode> inputMode() { return std::nullopt; }
    // Where the Freepik adapter polls the model's tasks; absent: under the adapter's own rule.
    static std::optional<std::string> pollPath() { return std::nullopt; }

    static ProviderModelConfig modelConfig() {
        return ProviderModelConfig(std::string(Rep::remoteModelId()), Rep::inputMode(),
                                   [](const InputBundle& input, const GenerationOptions& options) {
                                       return Rep::makeRequest(input, options);
                                   });
    }
};

template <class M>
concept GeminiAPIRepresentable = requires {
    typename M::GeminiAPI;
}
&&BodyRepresentation<typename M::GeminiAPI>;
template <class M>
concept VertexRepresentable = requires {
    typename M::Vertex;
}
&&BodyRepresentation<typename M::Vertex>;
template <class M>
concept OpenAIRepresentable = requires {
    typename M::OpenAI;
}
&&BodyRepresentation<typename M::OpenAI>;
template <class M>
concept RunwayRepresentable = requires {
    typename M::Runway;
}
&&BodyRepresentation<typename M::Runway>;
template <class M>
concept WavespeedRepresentable = requires {
    typename M::Wavespeed;
}
&&RequestRepresentation<typename M::Wavespeed>;
// Freepik's representation also names where the adapter polls the task, when the model has its
// own path for that.
template <class M>
concept FreepikRepresentable = requires {
    typename M::Freepik;
}
&&RequestRepresentation<typename M::Freepik>&& requires {
    { M::Freepik::pollPath() } -> std::same_as<std::optional<std::string>>;
};

// The six stored facts of a catalogue model.
struct ModelIdentity {
    std::string id;
    std::string name;
    std::string version;
    std::string modelIdentifier;
    std::vector<std::string> aliases;
    std::set<ProviderType> compatibleProviders;
};

// A catalogue model type M: identity as stored, configurations and price lists from the
// representations M declares. M supplies inputConstraints, outputConstraints and estimatedUsage;
// a video model whose parameter record carries "durationSeconds" names it as M::DurationParameters.
template <class M>
class CatalogueModel : public ProviderConfigurableModel, public PriceEstimatingModel {
public:
    explicit CatalogueModel(ModelIdentity identity) : identity_(std::move(identity)) {}

    std::string id() const override { return identity_.id; }
    std::string name() const override { return identity_.name; }
    std::string version() const override { return identity_.version; }
    std::string modelIdentifier() const override { return identity_.modelIdentifier; }
    std::vector<std::string> aliases() const override { return identity_.aliases; }
    std::set<ProviderType> compatibleProviders() const override { return identity_.compatibleProviders; }

    std::optional<ProviderModelConfig> providerConfig(ProviderType provider) const override {
        return withRepresentation<std::optional<ProviderModelConfig>>(
            provider, []<class Rep>() { return std::optional<ProviderModelConfig>(Rep::modelConfig()); });
    }

    // The card in the provider's currency, whatever the representation wrote into it.
    std::optional<PriceQuote::RateCard> rateCard(ProviderType provider,
                                                 const GenerationOptions& options) const override {
        return withRepresentation<std::optional<PriceQuote::RateCard>>(
            provider, [&]<class Rep>() -> std::optional<PriceQuote::RateCard> {
                if constexpr (UnwrittenRepresentation<Rep>) {
                    return std::nullopt;
                } else {
                    PriceQuote::RateCard card = Rep::rateCard(options);
                    card.currency = PriceQuote::currencyOf(provider);
                    return card;
                }
            });
    }

    std::optional<double> requestedDuration(const GenerationOptions& options) const override {
        if constexpr (requires { typename M::DurationParameters; }) {
            return durationParameter<typename M::DurationParameters>(options);
        } else {
            return std::nullopt;
        }
    }

    // generate() above with a copy of this model, so the value may go away while the run goes on.
    PipelineStream generate(const ModelRunner& provider, InputBundle input, GenerationOptions options) const {
        return tolms::generate(std::make_shared<const M>(static_cast<const M&>(*this)), provider, std::move(input),
                               std::move(options));
    }

    std::optional<std::string> freepikPollPath() const override {
        if constexpr (FreepikRepresentable<M>) {
            return M::Freepik::pollPath();
        } else {
            return std::nullopt;
        }
    }

    // The providers M has a representation for, which compatibleProviders must equal.
    static std::set<ProviderType> representedProviders() {
        std::set<ProviderType> providers;
        for (ProviderType provider : ProviderType::allCases()) {
            if (withRepresentation<bool>(provider, []<class Rep>() { return true; })) {
                providers.insert(provider);
            }
        }
        return providers;
    }

private:
    // `answer` called with the provider's representation type; Absent{} when M has none.
    template <class Result, class Answer>
    static Result withRepresentation(ProviderType provider, Answer answer) {
        switch (provider) {
            case ProviderType::gemini:
                if constexpr (GeminiAPIRepresentable<M>) {
                    return answer.template operator()<typename M::GeminiAPI>();
                }
                break;
            case ProviderType::vertex:
                if constexpr (VertexRepresentable<M>) {
                    return answer.template operator()<typename M::Vertex>();
                }
                break;
            case ProviderType::wavespeed:
                if constexpr (WavespeedRepresentable<M>) {
                    return answer.template operator()<typename M::Wavespeed>();
                }
                break;
            case ProviderType::openai:
                if constexpr (OpenAIRepresentable<M>) {
                    return answer.template operator()<typename M::OpenAI>();
                }
                break;
            case ProviderType::runway:
                if constexpr (RunwayRepresentable<M>) {
                    return answer.template operator()<typename M::Runway>();
                }
                break;
            case ProviderType::freepik:
                if constexpr (FreepikRepresentable<M>) {
                    return answer.template operator()<typename M::Freepik>();
                }
                break;
        }
        return Result{};
    }

    ModelIdentity identity_;
};

}  // namespace tolms
