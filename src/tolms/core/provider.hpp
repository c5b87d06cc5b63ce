#pragma once

// The interfaces through which the rest of the system sees a provider adapter, with their default
// behaviour. Adapters are immutable values that may be used from several threads at once. The
// operations that talk to the provider are blocking calls for worker threads and take a stop
// token.
//
// The members that work on a model or a pipeline run (generate, request, supports) join these
// interfaces together with the model and pipeline types they take.

#include <expected>
#include <stop_token>
#include <string>
#include <vector>

#include "tolms/core/account_info.hpp"
#include "tolms/core/http.hpp"
#include "tolms/core/media.hpp"
#include "tolms/core/provider_configuration.hpp"
#include "tolms/core/url.hpp"
#include "tolms/core/url_request.hpp"
#include "tolms/pipeline/pipeline_error.hpp"

namespace tolms {

class Provider {
public:
    virtual ~Provider() = default;

    virtual ProviderType type() const = 0;
    // The display name, as error messages name the adapter ("Google Gemini API").
    virtual std::string name() const = 0;

    virtual std::expected<std::vector<ModelInfo>, PipelineError> listModels(std::stop_token stop) const = 0;
    virtual std::expected<void, PipelineError> validateAPIKey(std::stop_token stop) const = 0;

    // Without account support: operationNotSupported "getAccountInfo", and no request is made.
    virtual std::expected<AccountInfo, PipelineError> getAccountInfo(std::stop_token stop) const;

    // A modifier that adds the adapter's credential, fixed when it is made; the default passes
    // requests through unchanged.
    virtual RequestModifier withAuth() const;

    // Whether the request already carries this provider's credential. The default reads
    // "Authorization": present and neither empty nor a bare "Bearer ".
    virtual bool isAuthenticated(const URLRequest& request) const;

    // The request passed through withAuth().
    URLRequest authenticate(URLRequest request) const { return withAuth()(std::move(request)); }
};

// An adapter that can place inline media with the provider first, so that a request refers to it
// by the URL it answers with. The defaults do nothing and fail with operationNotSupported.
class InputUploader {
public:
    virtual ~InputUploader() = default;

    virtual std::expected<URL, PipelineError> uploadImage(const Bytes& data, ImageFormat format,
                                                          const RequestModifier& auth, std::stop_token stop) const;
    virtual std::expected<URL, PipelineError> uploadVideo(const Bytes& data, VideoFormat format,
                                                          const RequestModifier& auth, std::stop_token stop) const;
    virtual std::expected<URL, PipelineError> uploadAudio(const Bytes& data, AudioFormat format,
                                                          const RequestModifier& auth, std::stop_token stop) const;
};

}  // namespace tolms
