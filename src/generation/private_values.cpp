#include "generation/private_values.hpp"

#include <glib.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <utility>

#include "platform/base64.hpp"
#include "platform/percent_encoding.hpp"
#include "platform/redaction.hpp"
#include "platform/small_helpers.hpp"
#include "platform/text_escapes.hpp"
#include "platform/unicode.hpp"
#include "records/tolm_meta.hpp"

namespace tamsel::generation {

namespace {

constexpr std::size_t npos = std::string_view::npos;

// [begin, end) of the text that goes.
using Span = std::pair<std::size_t, std::size_t>;

// ---- Learned values, in the forms a quote gives them ----

// A text as one form reads it, with where in the text each of its bytes was read from: the bytes
// one escape stands for share its start, and it ends where the next escape starts.
struct Reading {
    std::string bytes;
    std::vector<std::size_t> from;
    std::size_t textSize = 0;

    void put(std::string_view decoded, std::size_t at) {
        for (const char byte : decoded) {
            bytes += byte;
            from.push_back(at);
        }
    }

    // The text that reads as bytes [begin, end).
    Span textOf(std::size_t begin, std::size_t end) const {
        while (end < bytes.size() && from[end] == from[end - 1]) ++end;
        return {from[begin], end < bytes.size() ? from[end] : textSize};
    }
};

// The escapes JSON writes in a string, "\/" and "\u" escapes of any case (a pair of them for a
// character beyond the first plane) among them; a backslash before anything else stays.
Reading jsonUnescaped(std::string_view text) {
    Reading out{.bytes = {}, .from = {}, .textSize = text.size()};
    out.bytes.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        const auto escape = text[at] == '\\' ? platform::jsonEscapeAt(text, at) : std::nullopt;
        if (!escape) {
            out.put(text.substr(at, 1), at);
            ++at;
            continue;
        }
        out.put(escape->bytes(), at);
        at += escape->length;
    }
    return out;
}

// "%XX" of any case as the byte it stands for, and "+" as a space where a form encoded the text.
Reading percentDecoded(std::string_view text, bool plusIsSpace) {
    Reading out{.bytes = {}, .from = {}, .textSize = text.size()};
    out.bytes.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        if (const auto byte = platform::percentEscapeAt(text, at)) {
            out.put(std::string_view(&*byte, 1), at);
            at += 3;
            continue;
        }
        out.put(plusIsSpace && text[at] == '+' ? std::string_view(" ") : text.substr(at, 1), at);
        ++at;
    }
    return out;
}

// `inner`, read from the bytes of `outer`, with where in the text `outer` was read from.
Reading through(const Reading& outer, Reading inner) {
    for (std::size_t& at : inner.from) at = outer.from[at];
    inner.textSize = outer.textSize;
    return inner;
}

// Hands `visit` the text as each form reads it, where that differs from the text as it stands:
// JSON once and twice (a request body quoted in an error that is itself quoted), percent-encoded
// with "+" kept and as a space, and percent-encoded inside JSON. One at a time: a long text costs a
// few copies, not one a form.
template <class Visit>
void forEachReading(std::string_view text, const Visit& visit) {
    const auto percentReadings = [&](const Reading* outer, std::string_view bytes) {
        if (bytes.find_first_of("%+") == npos) return;
        for (const bool plusIsSpace : {false, true}) {
            Reading decoded = percentDecoded(bytes, plusIsSpace);
            if (decoded.bytes == bytes) continue;
            if (outer != nullptr) {
                visit(through(*outer, std::move(decoded)));
            } else {
                visit(decoded);
            }
        }
    };
    percentReadings(nullptr, text);
    if (text.find('\\') == npos) return;
    const Reading once = jsonUnescaped(text);
    if (once.bytes == text) return;
    visit(once);
    if (once.bytes.find('\\') != npos) {
        Reading twice = jsonUnescaped(once.bytes);
        if (twice.bytes != once.bytes) visit(through(once, std::move(twice)));
    }
    percentReadings(&once, once.bytes);
}

// For each position of `value`, how long the value from there on begins as the whole value does.
std::vector<std::size_t> selfPrefixLengths(std::string_view value) {
    std::vector<std::size_t> lengths(value.size(), 0);
    if (!value.empty()) lengths[0] = value.size();
    // [left, right): the latest stretch known to begin as the value does.
    std::size_t left = 0;
    std::size_t right = 0;
    for (std::size_t at = 1; at < value.size(); ++at) {
        std::size_t length = at < right ? std::min(lengths[at - left], right - at) : 0;
        while (at + length < value.size() && value[at + length] == value[length]) ++length;
        lengths[at] = length;
        if (at + length > right) {
            left = at;
            right = at + length;
        }
    }
    return lengths;
}

// Whether a letter, digit or "_" ends right before `at` (`before`) or starts at `at`. Bytes that are
// no well-formed UTF-8 are none.
bool wordCharacterBefore(std::string_view text, std::size_t at) {
    if (at == 0) return false;
    auto offset = static_cast<std::int32_t>(at);
    UChar32 c = 0;
    U8_PREV(reinterpret_cast<const std::uint8_t*>(text.data()), 0, offset, c);
    return c == '_' || (c >= 0 && u_isalnum(c));
}

bool wordCharacterAt(std::string_view text, std::size_t at) {
    if (at >= text.size()) return false;
    auto offset = static_cast<std::int32_t>(at);
    UChar32 c = 0;
    U8_NEXT(reinterpret_cast<const std::uint8_t*>(text.data()), offset, static_cast<std::int32_t>(text.size()), c);
    return c == '_' || (c >= 0 && u_isalnum(c));
}

// A prompt counts only where it stands as itself, not as a piece of a longer word ("cat" in
// "category"): no word goes on across its ends. A quote cut short may end within a word, and a
// prompt that repeats itself goes on from where it began (`continued`).
bool standsAsItself(std::string_view haystack, std::size_t at, std::size_t length, std::string_view prompt,
                    bool continued) {
    if (!continued && wordCharacterAt(prompt, 0) && wordCharacterBefore(haystack, at)) return false;
    return length < prompt.size() || !wordCharacterBefore(prompt, prompt.size()) ||
           !wordCharacterAt(haystack, at + length);
}

// Where the values stand in `haystack`, as spans of the text (`toText`). A prompt is found by its
// beginning and taken as far as the text goes on as the prompt does, so that a quote cut short
// goes too. One pass over the haystack a value, however often and overlapping the value stands.
template <class Values, class ToText>
void findValues(std::string_view haystack, const Values& values, const ToText& toText, std::vector<Span>& spans) {
    for (const auto& value : values) {
        const std::string_view whole = value.text;
        const std::size_t enough =
            value.prompt ? platform::leadingCodePoints(whole, PrivateValues::kPromptBeginning).size() : whole.size();
        const std::vector<std::size_t> self = selfPrefixLengths(whole);
        std::size_t left = 0;
        std::size_t right = 0;
        std::optional<Span> run;
        for (std::size_t at = 0; at < haystack.size(); ++at) {
            std::size_t length = at < right ? std::min(self[at - left], right - at) : 0;
            if (at + length >= right) {
                while (length < whole.size() && at + length < haystack.size() &&
                       haystack[at + length] == whole[length]) {
                    ++length;
                }
            }
            if (at + length > right) {
                left = at;
                right = at + length;
            }
            if (length < enough) continue;
            const bool extends = run && at <= run->second;
            if (value.prompt && !standsAsItself(haystack, at, length, whole, extends)) continue;
            if (extends) {
                run->second = std::max(run->second, at + length);
            } else {
                if (run) spans.push_back(toText(run->first, run->second));
                run = Span{at, at + length};
            }
        }
        if (run) spans.push_back(toText(run->first, run->second));
    }
}

// ---- Paths and file URLs, whoever wrote them ----

// No path is longer (PATH_MAX): it bounds every look ahead.
constexpr std::size_t kLongestPath = 4096;

bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

// What ends a path in running text whatever came before: a quote, an angle bracket, a bar, a
// control character.
bool isStop(char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 || byte == 0x7F || std::string_view("\"'`<>|").find(c) != npos;
}

// A backslash is a name's only as part of a separator.
bool isNameCharacter(char c) {
    return !isSpace(c) && !isStop(c) && c != '\\';
}

bool isOpening(char c) {
    return c == '(' || c == '[' || c == '{';
}

bool isClosing(char c) {
    return c == ')' || c == ']' || c == '}';
}

// What ends a sentence rather than a name.
constexpr std::string_view kTrailing = ".,:;!?";

class PathFinder {
public:
    explicit PathFinder(std::string_view text) : text_(text) {}

    std::vector<Span> spans() const {
        std::vector<Span> found;
        // Nothing before it begins a path: it was one already, or a URL's host.
        std::size_t floor = 0;
        for (std::size_t at = 0; at < text_.size();) {
            if (text_[at] == ':') {
                if (const std::optional<std::size_t> scheme = schemeBefore(at, floor)) {
                    const std::size_t first = slashAt(at + 1);
                    if (first > 0 && at - *scheme == 4 && g_ascii_strncasecmp(text_.data() + *scheme, "file", 4) == 0) {
                        found.emplace_back(*scheme, pathEnd(*scheme, at + 1, false));
                        at = floor = found.back().second;
                        continue;
                    }
                    if (const std::size_t second = first > 0 ? slashAt(at + 1 + first) : 0; second > 0) {
                        // Another scheme's URL names a place on the network, not in a file system:
                        // its path stays.
                        at = floor = hostEnd(at + 1 + first + second);
                        continue;
                    }
                }
            }
            if (atWordStart(at)) {
                if (const std::optional<Start> start = pathStartAt(at)) {
                    found.emplace_back(at, pathEnd(at, start->from, start->windows));
                    at = floor = std::max(found.back().second, at + 1);
                    continue;
                }
            }
            ++at;
        }
        return found;
    }

private:
    // "/", also after a run of backslashes (a slash as JSON escapes it, once or more), or "%2F".
    std::size_t slashAt(std::size_t at) const {
        std::size_t past = at;
        while (past < text_.size() && text_[past] == '\\') ++past;
        if (past < text_.size() && text_[past] == '/') return past + 1 - at;
        if (text_.substr(at, 3) == "%2F" || text_.substr(at, 3) == "%2f") return 3;
        return 0;
    }

    // A Windows path also separates its names with a run of backslashes or "%5C".
    std::size_t separatorAt(std::size_t at, bool windows) const {
        if (const std::size_t slash = slashAt(at)) return slash;
        if (!windows) return 0;
        if (text_.substr(at, 3) == "%5C" || text_.substr(at, 3) == "%5c") return 3;
        std::size_t past = at;
        while (past < text_.size() && text_[past] == '\\') ++past;
        return past > at && past < text_.size() && isNameCharacter(text_[past]) ? past - at : 0;
    }

    // A path begins a word: after white space (also a line break or tab as JSON escapes it), a
    // quote, an opening bracket, a tag's end or what names a value ("=", ":", ",", ";").
    bool atWordStart(std::size_t at) const {
        if (at == 0) return true;
        const char before = text_[at - 1];
        if (isSpace(before) || std::string_view("\"'`([{>=:,;").find(before) != npos) return true;
        return (before == 'n' || before == 't' || before == 'r') && at >= 2 && text_[at - 2] == '\\';
    }

    // The start of the URL scheme that ends at the colon at `colon`.
    std::optional<std::size_t> schemeBefore(std::size_t colon, std::size_t floor) const {
        std::size_t start = colon;
        while (start > floor && (g_ascii_isalnum(text_[start - 1]) || text_[start - 1] == '+' ||
                                 text_[start - 1] == '-' || text_[start - 1] == '.')) {
            --start;
        }
        if (start == colon || !g_ascii_isalpha(text_[start])) return std::nullopt;
        return start;
    }

    std::size_t hostEnd(std::size_t at) const {
        while (at < text_.size() && isNameCharacter(text_[at]) && slashAt(at) == 0 && text_[at] != '?' &&
               text_[at] != '#') {
            ++at;
        }
        return at;
    }

    struct Start {
        // Where its names begin.
        std::size_t from = 0;
        bool windows = false;
    };

    // Whether a path begins at `at`: a POSIX path (or a network share's "//host/share"), a Windows
    // path with its drive letter, or a network share as Windows writes it.
    std::optional<Start> pathStartAt(std::size_t at) const {
        const auto nameAt = [&](std::size_t i) { return i < text_.size() && isNameCharacter(text_[i]); };
        if (g_ascii_isalpha(text_[at]) && at + 1 < text_.size() && text_[at + 1] == ':') {
            const std::size_t separator = separatorAt(at + 2, true);
            if (separator > 0 && nameAt(at + 2 + separator)) return Start{at + 2, true};
            return std::nullopt;
        }
        std::size_t past = at;
        while (const std::size_t slash = slashAt(past)) past += slash;
        if (past > at) {
            return nameAt(past) ? std::optional(Start{at, false}) : std::nullopt;
        }
        while (past < text_.size() && text_[past] == '\\') ++past;
        if (past - at < 2) return std::nullopt;
        // "\\host\share": a name, a separator, a name.
        std::size_t host = past;
        while (nameAt(host) && host - past < kLongestPath) ++host;
        const std::size_t separator = host > past ? separatorAt(host, true) : 0;
        if (separator > 0 && nameAt(host + separator)) return Start{at, true};
        return std::nullopt;
    }

    // Where the path that begins at `begin` ends; its names start at `from`. Right after a quote it
    // runs to the matching quote, spaces and all; elsewhere it runs through names and separators,
    // balanced brackets, and spaces where the next word still looks like part of a path, and gives
    // back the punctuation that ends a sentence.
    std::size_t pathEnd(std::size_t begin, std::size_t from, bool windows) const {
        const std::size_t limit = std::min(text_.size(), begin + kLongestPath);
        if (const std::optional<std::size_t> quoted = closingQuote(begin, from, limit)) return *quoted;
        std::size_t at = from;
        int depth = 0;
        while (at < limit) {
            if (const std::size_t separator = separatorAt(at, windows)) {
                at += separator;
                continue;
            }
            const char c = text_[at];
            if (isOpening(c)) {
                ++depth;
            } else if (isClosing(c)) {
                if (depth == 0) break;
                --depth;
            } else if (c == ' ') {
                if (!continuesAfterSpace(at + 1, windows)) break;
            } else if (!isNameCharacter(c) ||
                       ((c == ',' || c == ';') && (at + 1 == text_.size() || isSpace(text_[at + 1])))) {
                break;
            }
            ++at;
        }
        while (at > from && kTrailing.find(text_[at - 1]) != npos) --at;
        return at;
    }

    std::optional<std::size_t> closingQuote(std::size_t begin, std::size_t from, std::size_t limit) const {
        if (begin == 0) return std::nullopt;
        const char quote = text_[begin - 1];
        if (quote != '"' && quote != '\'' && quote != '`') return std::nullopt;
        for (std::size_t at = from; at < limit; ++at) {
            if (text_[at] == '\n' || text_[at] == '\r') return std::nullopt;
            if (text_[at] == quote) {
                // A quote as JSON escapes it ends the path with its backslashes.
                while (at > from && text_[at - 1] == '\\') --at;
                return at;
            }
        }
        return std::nullopt;
    }

    // A name with spaces goes on with a separator ("My Files/a.png") or ends as a file's name does
    // ("a b.png"); a word of a sentence does neither, nor does a URL.
    bool continuesAfterSpace(std::size_t at, bool windows) const {
        std::size_t name = at;
        while (name < text_.size() && isOpening(text_[name])) ++name;
        // A word that begins as a path does ("/…", "(/…", "C:\…") is a path of its own.
        if (name < text_.size() && (separatorAt(name, windows) > 0 || pathStartAt(name))) return false;
        std::size_t end = at;
        bool separated = false;
        while (end < text_.size() && end - at < kLongestPath) {
            if (const std::size_t separator = separatorAt(end, windows)) {
                separated = true;
                end += separator;
            } else if (isNameCharacter(text_[end])) {
                ++end;
            } else {
                break;
            }
        }
        std::string_view word = text_.substr(at, end - at);
        if (word.empty() || word.find("://") != npos) return false;
        if (separated) return true;
        while (!word.empty() && (kTrailing.find(word.back()) != npos || isClosing(word.back()))) {
            word.remove_suffix(1);
        }
        const std::size_t dot = word.rfind('.');
        if (dot == npos || dot == 0 || word.size() - dot - 1 < 1 || word.size() - dot - 1 > 5) return false;
        return std::ranges::all_of(word.substr(dot + 1), [](char c) { return g_ascii_isalnum(c) != 0; });
    }

    std::string_view text_;
};

// ---- Quotes in base64 ----

// A provider may echo what it was sent in base64 (the request body, a header). A run this long could
// hold a quote worth reading; shorter ones (ids, words) are left alone.
constexpr std::size_t kShortestBase64Quote = 16;

// Either alphabet: the standard one and the one URLs use.
bool isBase64Character(char c) {
    return g_ascii_isalnum(c) || c == '+' || c == '/' || c == '-' || c == '_';
}

// What a run of base64 (without its padding) stands for, when that is text: well-formed UTF-8 with
// no control character but white space. Media and other bytes hold no quote.
std::optional<std::string> base64Text(std::string_view run) {
    if (run.size() % 4 == 1) return std::nullopt;
    std::string standard(run);
    std::ranges::replace(standard, '-', '+');
    std::ranges::replace(standard, '_', '/');
    standard.append((4 - standard.size() % 4) % 4, '=');
    auto text = platform::base64DecodeToString(standard);
    if (!text || !platform::isValidUtf8(*text)) return std::nullopt;
    const bool control = std::ranges::any_of(*text, [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return (byte < 0x20 && c != '\t' && c != '\n' && c != '\r') || byte == 0x7F;
    });
    if (control) return std::nullopt;
    return text;
}

// The runs of base64 in `haystack` whose text holds something private, as spans of the text
// (`toText`), padding and all: what stands encoded cannot be cut out alone.
template <class ToText, class HoldsPrivate>
void findBase64Quotes(std::string_view haystack, const ToText& toText, const HoldsPrivate& holdsPrivate,
                      std::vector<Span>& spans) {
    for (std::size_t at = 0; at < haystack.size();) {
        if (!isBase64Character(haystack[at])) {
            ++at;
            continue;
        }
        std::size_t end = at;
        while (end < haystack.size() && isBase64Character(haystack[end])) ++end;
        std::size_t padded = end;
        while (padded < haystack.size() && padded - end < 2 && haystack[padded] == '=') ++padded;
        if (end - at >= kShortestBase64Quote) {
            if (const auto text = base64Text(haystack.substr(at, end - at)); text && holdsPrivate(*text)) {
                spans.push_back(toText(at, padded));
            }
        }
        at = padded;
    }
}

}  // namespace

void PrivateValues::add(std::string text, bool prompt) {
    if (platform::trimmedWhitespace(text).empty()) return;
    if (const auto known = std::ranges::find(values_, text, &Value::text); known != values_.end()) {
        known->prompt = known->prompt || prompt;
        return;
    }
    values_.push_back({std::move(text), prompt});
}

void PrivateValues::addPath(const std::string& path) {
    add(path, false);
}

// A file URL as written, and its path decoded.
void PrivateValues::addFileURL(const std::string& url) {
    constexpr std::string_view scheme = "file://";
    if (!url.starts_with(scheme)) return;
    add(url, false);
    const std::string_view rest = std::string_view(url).substr(scheme.size());
    const std::size_t slash = rest.find('/');
    if (slash == npos) return;
    const std::string_view encoded = rest.substr(slash);
    addPath(platform::percentDecode(encoded).value_or(std::string(encoded)));
}

void PrivateValues::learn(const std::vector<records::Tolm>& items, const std::filesystem::path& workspaceFolder) {
    for (const records::Tolm& item : items) {
        if (item.kind == records::Tolm::Kind::text) {
            add(item.dataRef, true);
            add(std::string(platform::trimmedWhitespace(item.dataRef)), true);
        } else {
            addFileURL(item.dataRef);
        }
        if (const auto original = item.meta.find(records::metaKey::kOriginalLocationPath);
            original != item.meta.end()) {
            addPath(original->second);
        }
        if (const auto file = item.meta.find(records::metaKey::kFileURL); file != item.meta.end()) {
            addFileURL(file->second);
        }
    }
    for (std::string folder : {workspaceFolder.string(), workspaceFolder.lexically_normal().string()}) {
        while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
        // The root, or no folder at all, would stand in every path.
        if (folder.size() > 1) addPath(folder);
    }
}

std::vector<std::pair<std::size_t, std::size_t>> PrivateValues::spansIn(std::string_view text) const {
    std::vector<Span> spans = PathFinder(text).spans();
    if (!values_.empty()) {
        findValues(
            text, values_,
            [](std::size_t begin, std::size_t end) {
                return Span{begin, end};
            },
            spans);
        forEachReading(text, [&](const Reading& reading) {
            findValues(
                reading.bytes, values_, [&](std::size_t begin, std::size_t end) { return reading.textOf(begin, end); },
                spans);
        });
    }
    return spans;
}

std::string PrivateValues::redact(std::string_view text) const {
    std::vector<Span> spans = spansIn(text);
    // A quote in base64 is read once: what it encodes in turn is media, not a quote.
    const auto holdsPrivate = [this](std::string_view quoted) { return !spansIn(quoted).empty(); };
    findBase64Quotes(
        text,
        [](std::size_t begin, std::size_t end) {
            return Span{begin, end};
        },
        holdsPrivate, spans);
    // JSON writers that escape "/" break a run of base64 at each slash.
    if (text.find("\\/") != npos) {
        const Reading once = jsonUnescaped(text);
        findBase64Quotes(
            once.bytes, [&](std::size_t begin, std::size_t end) { return once.textOf(begin, end); }, holdsPrivate,
            spans);
    }
    return platform::withSpansRedacted(text, std::move(spans));
}

}  // namespace tamsel::generation
