#pragma once

// What a model hands a provider adapter: the provider's id for the model, how the provider wants
// media delivered, and a function that turns the generation's inputs and options into the request
// the adapter sends. Every model builds its own body type; the configuration hides it behind one
// type-erased request value, and the adapter encodes the body as JSON without knowing its type.

#include <concepts>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

#include <nlohmann/json.hpp>

#include "platform/json_record.hpp"
#include "tolms/core/any_sendable.hpp"
#include "tolms/core/pipeline_input.hpp"
#include "tolms/core/provider_configuration.hpp"

namespace tolms {

// How a provider wants media: inline in the request, or uploaded first and referred to by URL.
enum class InputMode { data, url };

// A body is a record written by its table, a value with a form of its own that never fails
// (platform/json_record.hpp), or a JSON value already made; HTTP::jsonBody writes it so.
template <class T>
concept JsonEncodableBody =
    std::copy_constructible<T> && !tamsel::platform::JsonFormCanFail<T> &&
    (tamsel::platform::JsonRecord<T> || tamsel::platform::JsonFormed<T> || nlohmann::detail::is_basic_json<T>::value);

template <JsonEncodableBody Body>
struct ProviderRequest {
    std::string endpoint;
    Body body;
};

// A request body of a type known only at run time.
class AnyRequestBody {
public:
    // The type test comes first: it stops the copy of an AnyRequestBody before the body concept,
    // which itself asks whether AnyRequestBody can be copied.
    template <class T>
    requires(!std::is_same_v<std::remove_cvref_t<T>, AnyRequestBody>) &&
        JsonEncodableBody<std::remove_cvref_t<T>> AnyRequestBody(T&& value)  // NOLINT: any body converts
        : value_(std::forward<T>(value)),
    encode_(&encodeAs<std::remove_cvref_t<T>>) {}

    // The body when it has exactly the type T; nothing for any other type.
    template <class T>
    const T* get() const {
        return value_.get<T>();
    }
    template <class T>
    std::optional<T> as() const {
        return value_.as<T>();
    }

    // Written as the body's own type writes it.
    friend nlohmann::ordered_json jsonForm(const AnyRequestBody& body) { return body.encode_(body.value_); }

private:
    template <class T>
    static nlohmann::ordered_json encodeAs(const AnySendable& value) {
        return tamsel::platform::jsonValueOf(*value.get<T>());
    }

    AnySendable value_;
    nlohmann::ordered_json (*encode_)(const AnySendable&);
};

struct AnyProviderRequest {
    std::string endpoint;
    AnyRequestBody body;
};

class ProviderModelConfig {
public:
    using Builder = std::function<AnyProviderRequest(const InputBundle&, const GenerationOptions&)>;

    // `build` maps (bundle, options) either to a ProviderRequest<Body>, whose endpoint and body the
    // configuration passes on, or to a bare Body, which it sends to the endpoint `modelId`. It must
    // be callable from several threads at once; copies of the configuration share it.
    template <class Build>
    requires std::is_invocable_v<const Build&, const InputBundle&, const GenerationOptions&> ProviderModelConfig(
        std::string modelId, std::optional<InputMode> inputMode, Build build)
        : modelId_(std::move(modelId)),
          inputMode_(inputMode),
          build_(std::make_shared<const Builder>(erase(modelId_, std::move(build)))) {}

    const std::string& modelId() const { return modelId_; }
    std::optional<InputMode> inputMode() const { return inputMode_; }

    // Each call builds the request anew.
    AnyProviderRequest buildRequest(const InputBundle& input, const GenerationOptions& options) const {
        return (*build_)(input, options);
    }

    // The body when it was built as a Body; nothing for any other type.
    template <class Body>
    std::optional<Body> buildRequestBody(const InputBundle& input, const GenerationOptions& options) const {
        return buildRequest(input, options).body.as<Body>();
    }

    AnyRequestBody buildCodableRequestBody(const InputBundle& input, const GenerationOptions& options) const {
        return buildRequest(input, options).body;
    }

private:
    template <class T>
    struct IsProviderRequest : std::false_type {};
    template <class B>
    struct IsProviderRequest<ProviderRequest<B>> : std::true_type {};

    template <class Build>
    static Builder erase(const std::string& modelId, Build build) {
        using Built =
            std::remove_cvref_t<std::invoke_result_t<const Build&, const InputBundle&, const GenerationOptions&>>;
        if constexpr (IsProviderRequest<Built>::value) {
            return [build = std::move(build)](const InputBundle& input, const GenerationOptions& options) {
                Built request = build(input, options);
                return AnyProviderRequest{std::move(request.endpoint), AnyRequestBody(std::move(request.body))};
            };
        } else {
            static_assert(JsonEncodableBody<Built>,
                          "a request builder returns a ProviderRequest or a JSON-encodable body");
            return [modelId, build = std::move(build)](const InputBundle& input, const GenerationOptions& options) {
                return AnyProviderRequest{modelId, AnyRequestBody(build(input, options))};
            };
        }
    }

    std::string modelId_;
    std::optional<InputMode> inputMode_;
    std::shared_ptr<const Builder> build_;
};

}  // namespace tolms
