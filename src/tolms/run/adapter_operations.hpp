#pragma once

// Operations the adapters and the pipeline share around one model call: the size input images
// are brought to for a model, and the metered proxy's identification headers.

#include <cstdint>
#include <optional>

#include "tolms/core/http.hpp"
#include "tolms/core/media.hpp"
#include "tolms/core/provider_configuration.hpp"
#include "tolms/core/resolution_providing.hpp"

namespace tolms {

class Model;
class Provider;

// The size input images are brought to for the model: taken from the resolutions of the model's
// first video element (over all alternatives, in order). With a preferred resolution in the
// options' parameters, that size when listed, else the entry matching its aspect ratio
// (matchingResolution); without one, the first listed resolution. Nothing for a model without
// video output or without listed resolutions.
std::optional<Resolution> targetImageSize(const Model& model, const GenerationOptions& options);

// When the library sends through the metered proxy (the transport in use answers proxyIdentity),
// a modifier that sets "X-Tolms-Provider" (the provider's type), "X-Tolms-Model" (the model's id)
// and, when the proxy has a token, "X-Tolms-Proxy-Token". Otherwise a modifier that changes
// nothing. The values are fixed when this is called.
RequestModifier withProxyAuth(const Provider& provider, const Model& model);

// The request with only those fields of `auth` that identify the run to the metered proxy
// ("X-Tolms-Provider", "X-Tolms-Model", "X-Tolms-Proxy-Token"), while the library sends through
// it; unchanged otherwise. For requests to the provider's hosts that must not carry its credential
// (an upload address that authorises itself): they still go to the proxy, which strips these
// fields before forwarding.
URLRequest withProxyIdentification(const RequestModifier& auth, URLRequest request);

}  // namespace tolms
