// The provider library's URL type. Input: a URL, a line feed, then text that is appended to it
// (as a path, as one path segment, as a query value). Any URL text is read or refused without
// harm, a URL with white space or control characters is refused, its parts can be asked for, and
// appended text can never change the scheme, host or port, nor leave a URL that no longer reads.

#include <algorithm>

#include "fuzz_support.hpp"
#include "tolms/core/url.hpp"

using namespace tamsel;
using tolms::URL;

namespace {

void checkSameServer(const URL& base, const URL& derived, std::string_view how) {
    const auto reread = URL::parse(derived.absoluteString());
    if (!reread) fuzz::fail(std::string(how) + ": the result does not read as a URL");
    if (!base.sameOrigin(*reread) || reread->scheme() != base.scheme() || reread->host() != base.host()) {
        fuzz::fail(std::string(how) + ": the appended text changed the server");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto [urlText, appended] = fuzz::splitAtLineFeed(fuzz::text(data, size));
    const auto url = URL::parse(urlText);
    if (!url) return 0;
    fuzz::check(url->absoluteString() == urlText, "the URL's text changed");
    fuzz::check(std::ranges::none_of(urlText, [](unsigned char c) { return c <= 0x20 || c == 0x7F; }),
                "a URL with white space or a control character was read");
    fuzz::check(url->sameOrigin(*url), "a URL is not of its own origin");
    (void)url->port();
    (void)url->path();
    (void)url->pathExtension();
    (void)url->isFileURL();
    if (url->isFileURL() || url->host().empty()) return 0;

    checkSameServer(*url, url->appendingPath(appended), "appendingPath");
    checkSameServer(*url, url->appendingPathSegment(appended), "appendingPathSegment");
    checkSameServer(*url, url->appendingQueryItem(appended, appended), "appendingQueryItem");
    return 0;
}
