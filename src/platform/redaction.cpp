#include "platform/redaction.hpp"

#include <algorithm>

#include "platform/small_helpers.hpp"

namespace tamsel::platform {

std::string withSpansRedacted(std::string_view text, std::vector<std::pair<std::size_t, std::size_t>> spans) {
    std::ranges::sort(spans);
    std::string out;
    out.reserve(text.size());
    std::size_t written = 0;
    for (std::size_t i = 0; i < spans.size();) {
        auto [begin, end] = spans[i];
        for (++i; i < spans.size() && spans[i].first < end; ++i) end = std::max(end, spans[i].second);
        if (begin == end) continue;
        out.append(text.substr(written, begin - written));
        out += kRedactedHeaderValue;
        written = end;
    }
    out.append(text.substr(written));
    return out;
}

}  // namespace tamsel::platform
