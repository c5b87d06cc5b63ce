#include "tolms/run/adapter_operations.hpp"

#include <string_view>

#include "tolms/constraints/output_constraints.hpp"
#include "tolms/core/proxy_header.hpp"
#include "tolms/models/model.hpp"
#include "tolms/run/provider.hpp"

namespace tolms {

std::optional<Resolution> targetImageSize(const Model& model, const GenerationOptions& options) {
    const VideoOutputConstraints* video = nullptr;
    for (const OutputElement* element : model.outputConstraints().allElements()) {
        if ((video = element->videoConstraints()) != nullptr) {
            break;
        }
    }
    if (video == nullptr) {
        return std::nullopt;
    }
    const ResolutionProviding* parameters =
        options.modelParameters ? options.modelParameters->asBase<ResolutionProviding>() : nullptr;
    if (const auto preferred = parameters != nullptr ? parameters->preferredResolution() : std::nullopt) {
        if (video->resolutions) {
            for (const Resolution& resolution : *video->resolutions) {
                if (resolution.width == preferred->width && resolution.height == preferred->height) {
                    return resolution;
                }
            }
        }
        return matchingResolution(preferred->aspectRatio.width, preferred->aspectRatio.height, video->resolutions);
    }
    return video->defaultResolution();
}

RequestModifier withProxyAuth(const Provider& provider, const Model& model) {
    const std::optional<ProxyIdentity> proxy = HTTP::transport()->proxyIdentity();
    if (!proxy) {
        return [](URLRequest request) { return request; };
    }
    return [providerType = std::string(rawValue(provider.type())), modelId = model.id(),
            token = proxy->token](URLRequest request) {
        request.headers.set(ProxyHeader::provider, providerType);
        request.headers.set(ProxyHeader::model, modelId);
        if (token) {
            request.headers.set(ProxyHeader::authToken, *token);
        }
        return request;
    };
}

URLRequest withProxyIdentification(const RequestModifier& auth, URLRequest request) {
    if (!auth || !HTTP::transport()->proxyIdentity()) {
        return request;
    }
    const URLRequest authorised = auth(request);
    for (const std::string_view name : {ProxyHeader::provider, ProxyHeader::model, ProxyHeader::authToken}) {
        if (std::optional<std::string> value = authorised.headers.value(name)) {
            request.headers.set(name, std::move(*value));
        }
    }
    return request;
}

}  // namespace tolms
