// The metered proxy's reading of form bodies. Input: the request's Content-Type value, a line feed,
// then the body. Any input is read or refused without harm; a form that is read has every part
// inside the body, and no part holds the boundary's text, so no reader that looks for it in other
// places finds other parts. The proxy's decoding of the same body as a request to a form route
// refuses or accepts without harm.

#include "fuzz_support.hpp"
#include "tolms/core/url_request.hpp"
#include "tolms/providers/proxy_server.hpp"
#include "tolms/providers/strict_form.hpp"

using namespace tamsel;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto [contentType, body] = fuzz::splitAtLineFeed(fuzz::text(data, size));
    if (const auto parts = tolms::StrictForm::parts(contentType, body)) {
        const auto header = tolms::StrictForm::parseHeaderValue(contentType);
        fuzz::check(header && header->parameters.contains("boundary"), "a form read without a boundary");
        const std::string delimiter = "--" + header->parameters.at("boundary");
        for (const tolms::StrictForm::Part& part : *parts) {
            fuzz::check(part.content.data() >= body.data() &&
                            part.content.data() + part.content.size() <= body.data() + body.size(),
                        "a part outside the body");
            fuzz::check(part.content.find(delimiter) == std::string_view::npos, "a part holding the boundary");
        }
    }

    tolms::URLRequest incoming;
    incoming.httpMethod = "POST";
    incoming.headers = tolms::HeaderFields{{"X-Tolms-Original-URL", "https://api.openai.com/v1/videos"},
                                           {"X-Tolms-Provider", "openai"},
                                           {"X-Tolms-Model", "sora-2"},
                                           {"Content-Type", std::string(contentType)}};
    incoming.setBody(std::string(body));
    (void)tolms::ProxyRequestHandler::decode(incoming);
    return 0;
}
