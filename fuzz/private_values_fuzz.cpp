// What a failed job tells analytics: any failure text is cleaned without harm, and a prompt the job
// sent is gone from it as written and as JSON writes it (with and without "\/"). The input is the
// prompt, a line feed, then the failure text.

#include <nlohmann/json.hpp>

#include <algorithm>

#include "fuzz_support.hpp"
#include "generation/private_values.hpp"
#include "platform/unicode.hpp"

using namespace tamsel;

namespace {

// The text with every "<redacted>" as a byte no prompt here holds, so that no prompt is found
// across what replaced it.
std::string withMarksApart(std::string_view text) {
    constexpr std::string_view mark = "<redacted>";
    std::string apart;
    for (std::size_t at = 0; at < text.size();) {
        if (text.substr(at, mark.size()) == mark) {
            apart += '\x01';
            at += mark.size();
        } else {
            apart += text[at++];
        }
    }
    return apart;
}

// Whether the escaped text stands in `text` where an escape may begin: not right after a backslash
// that escapes what follows.
bool holdsEscaped(std::string_view text, std::string_view escaped) {
    for (auto at = text.find(escaped); at != std::string_view::npos; at = text.find(escaped, at + 1)) {
        std::size_t backslashes = 0;
        while (backslashes < at && text[at - backslashes - 1] == '\\') ++backslashes;
        if (backslashes % 2 == 0) return true;
    }
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto [prompt, failure] = fuzz::splitAtLineFeed(fuzz::text(data, size));
    records::Tolm item;
    item.kind = records::Tolm::Kind::text;
    item.dataRef = std::string(prompt);
    generation::PrivateValues kept;
    kept.learn({item}, "/home/someone/Workspace");
    const std::string cleaned = withMarksApart(kept.redact(failure));

    const bool checkable = !platform::trimmedWhitespace(prompt).empty() && platform::isValidUtf8(prompt) &&
                           std::ranges::none_of(prompt, [](char c) { return c == '<' || c == '>' || c == '\x01'; });
    if (!checkable) return 0;
    fuzz::check(cleaned.find(prompt) == std::string::npos, "the prompt as written is left");
    const std::string quoted = nlohmann::json(std::string(prompt)).dump();
    const std::string_view escaped = std::string_view(quoted).substr(1, quoted.size() - 2);
    fuzz::check(!holdsEscaped(cleaned, escaped), "the prompt as JSON writes it is left");
    std::string slashes;
    for (const char c : escaped) slashes += c == '/' ? std::string("\\/") : std::string(1, c);
    fuzz::check(!holdsEscaped(cleaned, slashes), "the prompt as JSON writes it with \"\\/\" is left");
    return 0;
}
