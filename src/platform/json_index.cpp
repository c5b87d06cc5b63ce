/*
 * Checks a JSON text in one pass and records it as a flat array of nodes in text order, from which
 * lookups, nlohmann documents and an indented, name-sorted text are all made. Nodes hold offsets
 * into the text rather than copies, so the text must stay alive and unchanged while the index is
 * used; the shared_ptr form of build keeps it alive itself. A member's value node directly follows
 * its name node, and a node's `end` is the id just past its subtree, so loops step from sibling to
 * sibling without visiting descendants. Reading and writing rely on the builder's checks and
 * decode escapes and numbers without validating them again. Where an object repeats a name, the
 * last one in the text counts.
 */
#include "platform/json_index.hpp"

#include <locale.h>
#include <algorithm>
#include <array>
#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <limits>
#include <unordered_map>

#include "platform/text_escapes.hpp"
#include "platform/unicode.hpp"

namespace tamsel::platform {
namespace {

using Kind = JsonIndex::Kind;

// Bytes a string may hold as they are: not '"', not '\\', no control character, ASCII (longer
// UTF-8 sequences are checked one by one).
constexpr std::array<bool, 256> kPlainStringByte = [] {
    // Entries from 0x80 up stay false, which makes string() stop there and hand the bytes to
    // utf8Sequence(). 0x7F is plain, since JSON bars only the control characters below 0x20.
    std::array<bool, 256> table{};
    for (int c = 0x20; c < 0x80; ++c) {
        table[static_cast<std::size_t>(c)] = c != '"' && c != '\\';
    }
    return table;
}();

// Sixteen bytes of a string at once: whether one of them is not a plain string byte. As signed
// bytes, the control characters and every byte of a longer UTF-8 sequence are all below 0x20.
using ByteBlock = signed char __attribute__((vector_size(16)));
constexpr std::size_t kBlockSize = sizeof(ByteBlock);

// Reads sixteen bytes whatever they hold, so the caller must have checked that as many remain
// before the end of the text.
[[gnu::always_inline]] inline bool holdsNonPlainByte(const char* at) {
    ByteBlock block;
    // Copied rather than cast, because `at` may have any alignment.
    std::memcpy(&block, at, kBlockSize);
    // Each comparison yields -1 in a lane that matches and 0 in one that does not. The byte 0xC3
    // is -61 when signed, so the single test against ' ' catches it along with the control
    // characters.
    const ByteBlock stops = (block < ' ') | (block == '"') | (block == '\\');
    std::uint64_t halves[2];
    std::memcpy(halves, &stops, sizeof halves);
    return (halves[0] | halves[1]) != 0;
}

// Gives -1 for anything but a hex digit, which hex4 and hex4At turn into a failure.
int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Surrogates are not refused: they take the three-byte branch, so a lone 0xD83D comes out as ED A0
// BD. writeEscaped() recognises that form and turns it back into an escape.
void appendUtf8(std::string& out, unsigned cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// Fails when fewer than four characters are left or one of them is not a hex digit; "00e9" gives
// 233.
std::optional<unsigned> hex4(std::string_view text, std::size_t at) {
    if (at + 4 > text.size()) return std::nullopt;
    unsigned value = 0;
    for (std::size_t i = at; i < at + 4; ++i) {
        const int digit = hexDigit(text[i]);
        if (digit < 0) return std::nullopt;
        value = value * 16 + static_cast<unsigned>(digit);
    }
    return value;
}

// The text of string contents that the builder checked.
std::string decodeString(std::string_view raw) {
    std::string out;
    // Enough for the whole result: an escape of 2 characters decodes to 1 byte, one of 6 to at
    // most 3 and a pair of 12 to 4.
    out.reserve(raw.size());
    for (std::size_t i = 0; i < raw.size();) {
        const std::size_t plainEnd = raw.find('\\', i);
        if (plainEnd == std::string_view::npos) {
            out.append(raw.substr(i));
            break;
        }
        out.append(raw.substr(i, plainEnd - i));
        // The builder let only escapes JSON knows through.
        const auto escape = jsonEscapeAt(raw, plainEnd);
        // Without a recognised escape the backslash is copied as it stands, so the loop still
        // moves forward.
        if (!escape) {
            out += raw[plainEnd];
            i = plainEnd + 1;
            continue;
        }
        out.append(escape->bytes());
        i = plainEnd + escape->length;
    }
    return out;
}

// Made on the first call and kept until the process ends. Parsing with it keeps "." as the decimal
// point whatever locale the program has set.
locale_t cLocale() {
    static const locale_t locale = newlocale(LC_ALL_MASK, "C", nullptr);
    return locale;
}

// The double the document reader makes of a checked number token (strtod's correctly rounded
// value; an underflow gives what strtod gives).
double toDouble(std::string_view token) {
    // from_chars reports a value outside the range of a double as an error instead of rounding it,
    // so such tokens go on to strtod_l: "1e400" becomes infinity there, which the builder tests
    // for, and "1e-400" becomes 0.
    double value = 0;
    const auto [end, error] = std::from_chars(token.data(), token.data() + token.size(), value);
    if (error == std::errc() && end == token.data() + token.size()) {
        return value;
    }
    // strtod_l needs a terminating NUL, and the token is a view into the middle of a larger text.
    const std::string copy(token);
    return strtod_l(copy.c_str(), nullptr, cLocale());
}

// A number token as the document reader holds it: integers that fit 64 bits as integers (signed
// when negative, so "-0" is 0), anything else as a double. With `asDouble` the held value as a
// double, as decoders that read every number as a double see it.
nlohmann::json numberJson(std::string_view token, bool fractionOrExponent, bool asDouble) {
    if (!fractionOrExponent) {
        const char* end = token.data() + token.size();
        if (token.front() == '-') {
            std::int64_t value = 0;
            const auto read = std::from_chars(token.data(), end, value);
            if (read.ec == std::errc() && read.ptr == end) {
                return asDouble ? nlohmann::json(static_cast<double>(value)) : nlohmann::json(value);
            }
        } else {
            // Unsigned, so that values above the signed range stay exact: 9223372036854775808 is
            // held as an integer, while 18446744073709551616 no longer fits and falls through to a
            // double.
            std::uint64_t value = 0;
            const auto read = std::from_chars(token.data(), end, value);
            if (read.ec == std::errc() && read.ptr == end) {
                return asDouble ? nlohmann::json(static_cast<double>(value)) : nlohmann::json(value);
            }
        }
    }
    return nlohmann::json(toDouble(token));
}

}  // namespace

std::optional<JsonEscape> jsonEscapeAt(std::string_view text, std::size_t at) {
    if (at + 1 >= text.size() || text[at] != '\\') return std::nullopt;
    JsonEscape escape;
    const char escaped = text[at + 1];
    // The two literals run in parallel: the position of the letter in the first picks the byte in
    // the second, so "n" at position 5 gives a line feed. A change to one needs the same change in
    // the other.
    if (const auto shortForm = std::string_view("\"\\/bfnrt").find(escaped); shortForm != std::string_view::npos) {
        escape.utf8[0] = "\"\\/\b\f\n\r\t"[shortForm];
        escape.size = 1;
        escape.length = 2;
        return escape;
    }
    if (escaped != 'u') return std::nullopt;
    auto codePoint = hex4(text, at + 2);
    if (!codePoint) return std::nullopt;
    // Backslash, "u" and four digits. That hex4 found them also means at + 6 is not past the end
    // of the text, which substr requires in the next condition.
    escape.length = 6;
    // A high surrogate joins the low one that follows; a lone one stays on its own.
    if (*codePoint >= 0xD800 && *codePoint <= 0xDBFF && text.substr(at + 6, 2) == "\\u") {
        if (const auto low = hex4(text, at + 8); low && *low >= 0xDC00 && *low <= 0xDFFF) {
            *codePoint = 0x10000 + ((*codePoint - 0xD800) << 10) + (*low - 0xDC00);
            escape.length = 12;
        }
    }
    std::string utf8;
    appendUtf8(utf8, *codePoint);
    std::copy(utf8.begin(), utf8.end(), escape.utf8.begin());
    escape.size = static_cast<std::uint8_t>(utf8.size());
    return escape;
}

// ---- building ----

class IndexBuilder {
public:
    IndexBuilder(JsonIndex& index, std::string_view text)
        : index_(index), base_(text.data()), p_(text.data()), end_(text.data() + text.size()) {}

    // Keeps open containers on stack_ instead of recursing; each turn of the loop closes one
    // container or reads one element or member. `{"a":[1]}` gives node 0 for the object, 1 for the
    // name, 2 for the array and 3 for the number, with `end` 4 on nodes 0, 2 and 3. On false the
    // nodes are left half built and build() drops them.
    bool run() {
        // The document reader skips a byte-order mark at the start, and so does the index.
        if (end_ - p_ >= 3 && std::memcmp(p_, "\xEF\xBB\xBF", 3) == 0) p_ += 3;
        // Just an estimate: 6000 bytes reserve 1016 nodes. Denser text such as [1,1,1] makes the
        // vector grow as usual.
        index_.nodes_.reserve(static_cast<std::size_t>(end_ - p_) / 6 + 16);  // canvas snapshots: ~7.5 bytes a node
        skipWhitespace();
        if (p_ >= end_ || !value()) return false;
        while (!stack_.empty()) {
            skipWhitespace();
            if (p_ >= end_) return false;
            Frame& frame = stack_.back();
            const char closing = frame.object ? '}' : ']';
            // Tested before the comma is consumed, so a bracket straight after a comma is not
            // taken as a close. In "[1,]" it reaches value() instead and fails there as a number
            // without digits.
            if (*p_ == closing) {
                close();
                continue;
            }
            if (frame.count > 0) {
                if (*p_ != ',') return false;
                ++p_;
                skipWhitespace();
                if (p_ >= end_) return false;
            }
            // Counted before value() runs, because value() may push onto stack_ and move the
            // frames, after which `frame` must not be touched.
            ++frame.count;
            if (frame.object) {
                if (*p_ != '"' || !string()) return false;
                JsonIndex::Node& name = index_.nodes_.back();
                // A name with escapes keeps hash 0, since a hash of its written form would not
                // match the name being looked up; JsonIndex::Value::find goes by the flag and
                // compares those decoded.
                if (!name.flag) name.hash = JsonIndex::nameHash(std::string_view(base_ + name.begin, name.length));
                skipWhitespace();
                if (p_ >= end_ || *p_ != ':') return false;
                ++p_;
                skipWhitespace();
                if (p_ >= end_) return false;
            }
            if (!value()) return false;
        }
        skipWhitespace();
        // After the root value nothing but white space may follow, so "1 2" fails here.
        return p_ == end_;
    }

private:
    struct Frame {
        std::uint32_t node;
        // Elements or members read so far. It decides whether a comma is due, and close() stores
        // it in the node.
        std::uint32_t count;
        bool object;
    };

    // Fits 32 bits because build() turns away texts of 4294967295 bytes or more.
    std::uint32_t offset(const char* at) const { return static_cast<std::uint32_t>(at - base_); }

    // Sets `end` to the next id, which is final for a scalar; for a container it is a placeholder
    // until close() knows where the subtree stops.
    [[gnu::always_inline]] std::uint32_t add(Kind kind, const char* begin, std::size_t length, bool flag) {
        const auto id = static_cast<std::uint32_t>(index_.nodes_.size());
        index_.nodes_.push_back({offset(begin), static_cast<std::uint32_t>(length), id + 1, kind, flag, 0});
        return id;
    }

    void close() {
        const Frame frame = stack_.back();
        stack_.pop_back();
        // Looked up by id rather than through a kept pointer, because the nodes added since the
        // container was opened may have moved the array.
        JsonIndex::Node& node = index_.nodes_[frame.node];
        // For a container `length` is its number of elements or members; for a scalar it is a
        // number of bytes.
        node.length = frame.count;
        node.end = static_cast<std::uint32_t>(index_.nodes_.size());
        ++p_;
    }

    // Compact text has none, so the first test usually settles it.
    [[gnu::always_inline]] void skipWhitespace() {
        while (p_ < end_ && static_cast<unsigned char>(*p_) <= ' ' &&
               (*p_ == ' ' || *p_ == '\n' || *p_ == '\r' || *p_ == '\t')) {
            ++p_;
        }
    }

    // At a non-whitespace byte: a scalar is read whole; a container is opened.
    bool value() {
        // Every caller has made sure that p_ is before end_.
        switch (*p_) {
            case '{':
            case '[': {
                // The stack size is the number of containers open now, so 512 may be open at once
                // and a 513th is refused.
                if (stack_.size() == static_cast<std::size_t>(kMaximumJsonDepth)) return false;
                const bool object = *p_ == '{';
                stack_.push_back({add(object ? Kind::object : Kind::array, p_, 0, false), 0, object});
                ++p_;
                return true;
            }
            case '"':
                return string();
            case 't':
                return literal("true", Kind::boolean, true);
            case 'f':
                return literal("false", Kind::boolean, false);
            case 'n':
                return literal("null", Kind::null, false);
            default:
                // Any other byte ends up here, and number() refuses it when it finds neither a
                // minus sign nor a digit.
                return number();
        }
    }

    // What follows the word is not looked at: for "truex" the node is added, and run() then fails
    // on the "x", which is neither a comma, a closing bracket nor the end.
    bool literal(std::string_view word, Kind kind, bool flag) {
        if (static_cast<std::size_t>(end_ - p_) < word.size() || std::memcmp(p_, word.data(), word.size()) != 0) {
            return false;
        }
        add(kind, p_, word.size(), flag);
        p_ += word.size();
        return true;
    }

    // One well-formed UTF-8 sequence of two to four bytes (no overlong forms, no surrogates).
    bool utf8Sequence() {
        const auto b0 = static_cast<unsigned char>(*p_);
        int length = 0;
        unsigned char low = 0x80, high = 0xBF;
        if (b0 >= 0xC2 && b0 <= 0xDF)
            length = 2;
        else if (b0 == 0xE0) {
            length = 3;
            low = 0xA0;
        } else if (b0 >= 0xE1 && b0 <= 0xEC)
            length = 3;
        else if (b0 == 0xED) {
            length = 3;
            high = 0x9F;
        } else if (b0 >= 0xEE && b0 <= 0xEF)
            length = 3;
        else if (b0 == 0xF0) {
            length = 4;
            low = 0x90;
        } else if (b0 >= 0xF1 && b0 <= 0xF3)
            length = 4;
        else if (b0 == 0xF4) {
            length = 4;
            high = 0x8F;
        } else
            return false;
        // Must come before the reads of p_[1] and beyond, since a sequence can be cut off by the
        // end of the text.
        if (end_ - p_ < length) return false;
        const auto b1 = static_cast<unsigned char>(p_[1]);
        if (b1 < low || b1 > high) return false;
        for (int i = 2; i < length; ++i) {
            const auto b = static_cast<unsigned char>(p_[i]);
            if (b < 0x80 || b > 0xBF) return false;
        }
        p_ += length;
        return true;
    }

    bool hex4At(const char* at, unsigned& out) const {
        if (end_ - at < 4) return false;
        out = 0;
        for (int i = 0; i < 4; ++i) {
            const int h = hexDigit(at[i]);
            if (h < 0) return false;
            out = out * 16 + static_cast<unsigned>(h);
        }
        return true;
    }

    // At '"'.
    bool string() {
        // The node covers the contents without the quotes, and its flag says whether they hold an
        // escape. Names go through here as well and become ordinary string nodes.
        ++p_;
        const char* start = p_;
        bool escaped = false;
        while (true) {
            // Long strings (base64 media above all) pass a block of plain bytes at a time.
            const char* at = p_;
            while (end_ - at >= static_cast<std::ptrdiff_t>(kBlockSize) && !holdsNonPlainByte(at)) at += kBlockSize;
            // The block loop stops at the start of a block that holds a stop byte, or when fewer
            // than sixteen bytes are left; the byte loop then finds the exact place.
            p_ = at;
            while (p_ < end_ && kPlainStringByte[static_cast<unsigned char>(*p_)]) ++p_;
            if (p_ >= end_) return false;
            const auto c = static_cast<unsigned char>(*p_);
            if (c == '"') {
                add(Kind::string, start, static_cast<std::size_t>(p_ - start), escaped);
                ++p_;
                return true;
            }
            // A raw control character, such as a line break inside the quotes, is not allowed in
            // JSON and must be written as an escape.
            if (c < 0x20) return false;
            if (c >= 0x80) {
                if (!utf8Sequence()) return false;
                continue;
            }
            escaped = true;
            if (++p_ >= end_) return false;
            switch (*p_) {
                case '"':
                case '\\':
                case '/':
                case 'b':
                case 'f':
                case 'n':
                case 'r':
                case 't':
                    ++p_;
                    break;
                case 'u': {
                    // Any four hex digits: a surrogate without its other half is kept as it stands.
                    unsigned unit = 0;
                    if (!hex4At(p_ + 1, unit)) return false;
                    // Passes the "u" and its four digits; the backslash was passed before the
                    // switch.
                    p_ += 5;
                    break;
                }
                default:
                    return false;
            }
        }
    }

    // May return 0, which number() treats as an error in each of the places where it asks for
    // digits.
    std::size_t digits() {
        const char* start = p_;
        while (p_ < end_ && *p_ >= '0' && *p_ <= '9') ++p_;
        return static_cast<std::size_t>(p_ - start);
    }

    bool number() {
        const char* start = p_;
        if (*p_ == '-') ++p_;
        if (p_ >= end_) return false;
        std::size_t count = 0;
        // A leading zero stands alone: "01" is read as 0, and the "1" left over makes run() fail.
        if (*p_ == '0') {
            ++p_;
            count = 1;
        } else if ((count = digits()) == 0) {
            return false;
        }
        bool fraction = false;
        bool exponent = false;
        if (p_ < end_ && *p_ == '.') {
            ++p_;
            const std::size_t more = digits();
            if (more == 0) return false;
            count += more;
            fraction = true;
        }
        if (p_ < end_ && (*p_ == 'e' || *p_ == 'E')) {
            ++p_;
            if (p_ < end_ && (*p_ == '+' || *p_ == '-')) ++p_;
            if (digits() == 0) return false;
            exponent = true;
        }
        const std::string_view token(start, static_cast<std::size_t>(p_ - start));
        // Only an exponent or some 300 digits can take a number beyond a double; the reader refuses it.
        if ((exponent || count > 300) && !std::isfinite(toDouble(token))) return false;
        // The flag records how the number is written, not its value: "1.0" and "1e2" both carry it
        // and are later held as doubles.
        add(Kind::number, start, token.size(), fraction || exponent);
        return true;
    }

    JsonIndex& index_;
    const char* base_;
    const char* p_;
    const char* end_;
    std::vector<Frame> stack_;
};

std::optional<JsonIndex> JsonIndex::build(std::string_view text) {
    // Offsets, lengths and node ids are all 32 bits wide. Each node takes up at least one byte of
    // the text, so this one limit covers the ids too.
    if (text.size() >= std::numeric_limits<std::uint32_t>::max()) {
        return std::nullopt;
    }
    JsonIndex index;
    // Only a view: the caller keeps the text alive and in place for as long as the index is used.
    index.text_ = text;
    if (!IndexBuilder(index, text).run()) {
        return std::nullopt;
    }
    return index;
}

std::optional<JsonIndex> JsonIndex::build(std::shared_ptr<const std::string> text) {
    if (!text) {
        return std::nullopt;
    }
    std::optional<JsonIndex> index = build(std::string_view(*text));
    if (index) {
        // Moving the pointer leaves the string where it is, so the view taken from it above stays
        // valid, and the index now shares ownership of it.
        index->keptText_ = std::move(text);
    }
    return index;
}

JsonIndex::Value JsonIndex::root() const {
    // Node 0 exists because a text without a value does not build. The Value refers back to this
    // index, which has to outlive it and stay where it is.
    return Value(*this, 0);
}

// Used both when the index is built and when a name is looked up, so both sides must hash the same
// bytes in the same way. Folding to 16 bits makes collisions likely enough that find() still
// compares the names themselves.
std::uint16_t JsonIndex::nameHash(std::string_view name) {
    std::uint32_t hash = 2166136261u;  // FNV-1a
    for (const char c : name) {
        hash = (hash ^ static_cast<unsigned char>(c)) * 16777619u;
    }
    return static_cast<std::uint16_t>(hash ^ (hash >> 16));
}

// ---- reading ----

std::string JsonIndex::Value::string() const {
    // A lone surrogate escape comes out in its three-byte form here, not as U+FFFD.
    return escaped() ? decodeString(raw()) : std::string(raw());
}

bool JsonIndex::Value::escapedEquals(std::string_view text) const {
    // An escaped string is never longer decoded than written.
    return raw().size() >= text.size() && decodeString(raw()) == text;
}

// The value exactly as written, with the quotes or brackets and any white space inside.
std::string_view JsonIndex::Value::source() const {
    const Node& n = node();
    const std::string_view text = index_->text_;
    switch (n.kind) {
        case Kind::string:
            // Widens the range by one byte on both sides to take in the quotes, which the node
            // leaves out.
            return text.substr(n.begin - 1, n.length + 2);
        case Kind::number:
        case Kind::boolean:
        case Kind::null:
            return text.substr(n.begin, n.length);
        case Kind::object:
        case Kind::array:
            break;
    }
    // A container's closing bracket is the first byte after its last value (or after its opening
    // bracket, when it is empty) that is not white space.
    std::size_t at = n.begin + 1;
    if (n.end > id_ + 1) {
        std::uint32_t last = id_ + 1;
        // Steps over the direct children. In an object names and values alternate, a name's `end`
        // being the id of its value, so the walk stops on the last value.
        for (std::uint32_t child = last; child < n.end; child = index_->nodes_[child].end) last = child;
        // Recurses into the last child, as deep as the containers nest there, which the builder
        // limits. For `[1, [2] ]` the child is `[2]`, the scan goes on after its bracket, skips
        // the space and finds the outer bracket.
        const std::string_view inner = Value(*index_, last).source();
        at = static_cast<std::size_t>(inner.data() + inner.size() - text.data());
    }
    while (text[at] == ' ' || text[at] == '\n' || text[at] == '\r' || text[at] == '\t') ++at;
    return text.substr(n.begin, at + 1 - n.begin);
}

std::string_view JsonIndex::Value::token() const {
    return raw();
}

double JsonIndex::Value::number() const {
    const std::string_view text = token();
    // Short enough that from_chars cannot overflow, which is why its result is not looked at.
    // Longer integers and numbers with a fraction or exponent take the route through numberJson.
    if (!node().flag && text.size() <= 18) {
        // Up to 18 digits: exact in 64 bits, and the double of the integer rounds as strtod does.
        std::int64_t integer = 0;
        std::from_chars(text.data(), text.data() + text.size(), integer);
        return static_cast<double>(integer);
    }
    return numberJson(text, node().flag, true).get<double>();
}

std::optional<JsonIndex::Value> JsonIndex::Value::find(std::string_view name) const {
    if (!isObject()) return std::nullopt;
    // Overwritten by each later match instead of returning at the first, so that the last of equal
    // names wins.
    std::optional<Value> found;
    const auto& nodes = index_->nodes_;
    const char* text = index_->text_.data();
    const std::uint16_t hash = nameHash(name);
    const std::uint32_t end = node().end;
    // `key + 1` is the value of the member, and the value's `end` is the next name, so nested
    // members are passed over.
    for (std::uint32_t key = id_ + 1; key < end; key = nodes[key + 1].end) {
        const Node& k = nodes[key];
        if (k.flag) {
            // An escaped name has no usable hash or length, because both would describe its
            // written form.
            if (Value(*index_, key).equals(name)) found = Value(*index_, key + 1);
        } else if (k.hash == hash && k.length == name.size() &&
                   std::memcmp(text + k.begin, name.data(), name.size()) == 0) {
            found = Value(*index_, key + 1);
        }
    }
    return found;
}

// Packs the length into the upper half and the first four bytes, padded with zeros, into the
// lower. Names of up to four bytes are equal exactly when their tags are: "id" gives length 2 with
// the bytes 'i', 'd', 0, 0, and a name that really ends in NUL bytes differs in length.
std::uint64_t JsonIndex::MemberTable::tagOf(std::string_view name) {
    std::uint32_t head = 0;
    std::memcpy(&head, name.data(), std::min<std::size_t>(4, name.size()));
    return (static_cast<std::uint64_t>(name.size()) << 32) | head;
}

JsonIndex::MemberTable::MemberTable(const Value& object) : index_(object.index_) {
    object.forEachMember([this](const Value& name, const Value&) {
        // An escaped name gets a mark in place of a tag, since its raw length and bytes are not
        // those of the decoded name.
        const Entry entry{name.escaped() ? kEscaped : tagOf(name.raw()), name.id_};
        if (count_ < inline_.size()) {
            inline_[count_] = entry;
        } else {
            // On the first entry that does not fit, the inline ones are copied over as well, so
            // that find() can search a single array; from then on inline_ is no longer used.
            if (more_.empty()) more_.assign(inline_.begin(), inline_.end());
            more_.push_back(entry);
        }
        ++count_;
    });
}

std::optional<JsonIndex::Value> JsonIndex::MemberTable::find(std::string_view name) const {
    const Entry* entries = more_.empty() ? inline_.data() : more_.data();
    const std::uint64_t tag = tagOf(name);
    // From the back: of equal names the last counts.
    for (std::uint32_t i = count_; i-- > 0;) {
        const Entry& entry = entries[i];
        if (entry.tag == tag) {
            const Node& k = index_->nodes_[entry.name];
            // Equal tags already prove the same length and the same first four bytes, which leaves
            // only the rest to compare.
            if (name.size() <= 4 ||
                std::memcmp(index_->text_.data() + k.begin + 4, name.data() + 4, name.size() - 4) == 0) {
                return Value(*index_, entry.name + 1);
            }
        } else if (entry.tag == kEscaped && Value(*index_, entry.name).equals(name)) {
            return Value(*index_, entry.name + 1);
        }
    }
    return std::nullopt;
}

namespace {

// A member name set up for ordering: names compare by their bytes (unsigned, as std::string
// compares), equal names in text order. The first eight bytes, packed big-endian, settle most
// comparisons without a call to memcmp.
struct OrderedName {
    // A view, so the text or the decoded string behind it must outlive the member.
    std::string_view name;  // decoded
    std::uint64_t head = 0;
    std::uint32_t order = 0;  // position in the text

    // orderByName needs it: resize() on a vector asks for a default constructor even when it
    // shrinks.
    OrderedName() = default;
    OrderedName(std::string_view text, std::uint32_t position) : name(text), head(0), order(position) {
        const std::size_t n = std::min<std::size_t>(8, text.size());
        for (std::size_t i = 0; i < n; ++i) {
            // The first byte goes to the top, so comparing two heads as integers orders them as
            // their bytes would be. "ab" becomes 0x6162000000000000.
            head |= static_cast<std::uint64_t>(static_cast<unsigned char>(text[i])) << (56 - 8 * i);
        }
    }

    // <0, 0 or >0 by name alone.
    int compareName(const OrderedName& other) const {
        if (head != other.head) return head < other.head ? -1 : 1;
        // The zero padding makes "a" and "a" followed by a NUL byte share a head, so the lengths
        // have to decide.
        if (name.size() <= 8 || other.name.size() <= 8) {
            // The shorter is a prefix of the longer.
            return name.size() == other.name.size() ? 0 : (name.size() < other.name.size() ? -1 : 1);
        }
        return name.substr(8).compare(other.name.substr(8));
    }

    bool operator<(const OrderedName& other) const {
        const int compared = compareName(other);
        // The position settles ties, which keeps equal names in text order although std::sort is
        // not stable; orderByName depends on that to find the last one.
        return compared != 0 ? compared < 0 : order < other.order;
    }
};

// Sorts by name and keeps the last (in text order) of equal names.
template <class Member>
void orderByName(std::vector<Member>& members) {
    if (!std::is_sorted(members.begin(), members.end())) {
        std::sort(members.begin(), members.end());
    }
    std::size_t kept = 0;
    for (std::size_t i = 0; i < members.size(); ++i) {
        // Skips an entry when the next one has the same name, so the last of a run survives: a(1),
        // a(2), b becomes a(2), b.
        if (i + 1 < members.size() && members[i + 1].compareName(members[i]) == 0) continue;
        // `kept` is never ahead of `i`, so no entry is overwritten before it has been looked at.
        members[kept++] = members[i];
    }
    members.resize(kept);
}

struct SortableMember : OrderedName {
    std::uint32_t value = 0;  // node of the value
};

}  // namespace

std::vector<JsonIndex::NamedValue> JsonIndex::Value::namedMembers() const {
    std::vector<NamedValue> result;
    if (!isObject()) return result;
    // A deque, because adding at its end leaves the existing strings in place and the views into
    // them stay valid; a growing vector would move them.
    std::deque<std::string> decoded;
    std::vector<SortableMember> members;
    members.reserve(size());
    std::uint32_t order = 0;
    forEachMember([&](const Value& name, const Value& value) {
        std::string_view text = name.raw();
        if (name.escaped()) text = decoded.emplace_back(name.string());
        members.push_back({OrderedName(text, order++), value.id_});
    });
    orderByName(members);
    result.reserve(members.size());
    for (const SortableMember& member : members) {
        // Copies the name, since `decoded` and the views into it end with this call.
        result.push_back({std::string(member.name), Value(*index_, member.value)});
    }
    return result;
}

template <class Json>
Json JsonIndex::Value::toDocument() const {
    // Iterative: the depth of the text costs no stack.
    struct Frame {
        // Points into the parent's own container. The parent receives its next element only after
        // this frame is popped, so nothing moves the target while it is being filled.
        Json* target;
        std::uint32_t next;  // next member name (objects) or element (arrays)
        std::uint32_t end;
        bool object;
    };
    const auto& nodes = index_->nodes_;
    // Despite its name it also covers containers, which come back empty and are filled by a frame
    // of their own.
    auto scalar = [&](std::uint32_t id) -> Json {
        const Value v(*index_, id);
        switch (v.kind()) {
            case Kind::string:
                return v.string();
            case Kind::number:
                return numberJson(v.token(), nodes[id].flag, false);
            case Kind::boolean:
                return v.boolean();
            case Kind::null:
                return nullptr;
            case Kind::object:
                return Json::object();
            case Kind::array:
                return Json::array();
        }
        return nullptr;
    };
    Json result = scalar(id_);
    if (!isObject() && !isArray()) return result;
    std::vector<Frame> stack{{&result, id_ + 1, node().end, isObject()}};
    while (!stack.empty()) {
        Frame& frame = stack.back();
        if (frame.next >= frame.end) {
            stack.pop_back();
            continue;
        }
        std::uint32_t valueId = frame.next;
        Json* slot = nullptr;
        if (frame.object) {
            valueId = frame.next + 1;
            // Assigning in text order leaves the last of equal names, as the reader does.
            slot = &(*frame.target)[Value(*index_, frame.next).string()];
            *slot = scalar(valueId);
        } else {
            // The new element is then reached through back(), because push_back may have moved the
            // array's earlier storage.
            frame.target->push_back(scalar(valueId));
            slot = &frame.target->back();
        }
        // Stored before the push below, which may move the frames and leave `frame` dangling.
        frame.next = nodes[valueId].end;
        if (nodes[valueId].kind == Kind::object || nodes[valueId].kind == Kind::array) {
            const bool object = nodes[valueId].kind == Kind::object;
            // The node knows the number of elements, so the array is allocated once.
            if (!object) slot->template get_ref<typename Json::array_t&>().reserve(nodes[valueId].length);
            stack.push_back({slot, valueId + 1, nodes[valueId].end, object});
        }
    }
    return result;
}

// The template body is in this source file, so these are the two document types that code
// elsewhere can use; another one needs its own line here.
template nlohmann::json JsonIndex::Value::toDocument<nlohmann::json>() const;
template nlohmann::ordered_json JsonIndex::Value::toDocument<nlohmann::ordered_json>() const;

// ---- writing ----

// Appends into a buffer grown by doubling, without the per-call checks of std::string.
class Output {
public:
    // The size of buffer_ is the space at hand, while size_ counts the bytes written; take() cuts
    // the one down to the other.
    explicit Output(std::size_t expected) : buffer_(expected, '\0') {}

    void put(char c) {
        *room(1) = c;
        ++size_;
    }
    void put(std::string_view text) {
        std::memcpy(room(text.size()), text.data(), text.size());
        size_ += text.size();
    }
    void fill(std::size_t count, char c) {
        std::memset(room(count), c, count);
        size_ += count;
    }

    std::string take() {
        // The last call on an Output: the buffer is moved out, but size_ is not reset.
        buffer_.resize(size_);
        return std::move(buffer_);
    }

private:
    // Makes space for `count` more bytes and returns where they go, without advancing size_; the
    // caller does that. The pointer holds until the next call, which may reallocate.
    char* room(std::size_t count) {
        if (size_ + count > buffer_.size()) {
            // The larger of the two, since doubling may not be enough: with 60 of 64 bytes used,
            // 10 more give 128, but 100 more give 160.
            buffer_.resize(std::max(buffer_.size() * 2, size_ + count));
        }
        return buffer_.data() + size_;
    }

    std::string buffer_;
    std::size_t size_ = 0;
};

class PrettyWriter {
public:
    PrettyWriter(const JsonIndex& index, const std::vector<JsonIndex::StringMemberEdit>& edits)
        : nodes_(index.nodes_), text_(index.text_), out_(index.text_.size() * 2 + 64) {
        for (const auto& edit : edits) {
            // Grouped by the id of the object they belong to and kept as pointers, so the caller's
            // list must stay unchanged until the text is written. openObject() alone consults
            // them.
            edits_[edit.object].push_back(&edit);
        }
    }

    [[nodiscard]] std::expected<std::string, JsonError> run() {
        // Checked before anything is written, because the writing functions have no way to fail.
        // Text from the index itself was checked when it was built.
        for (const auto& [object, list] : edits_) {
            for (const JsonIndex::StringMemberEdit* edit : list) {
                if (!isJsonStringText(edit->name) || !isJsonStringText(edit->value)) {
                    return std::unexpected(
                        JsonError{JsonError::Kind::unwritable, edit->name, {}, "the text is not valid UTF-8"});
                }
            }
        }
        writeValue(0);
        while (depth_ > 0) {
            Frame& frame = frames_[depth_ - 1];
            // A frame has at least one item, as empty containers are written whole, so the closing
            // bracket gets a line of its own.
            if (frame.next == frame.count) {
                newLine(true, depth_ - 1);
                out_.put(frame.object ? '}' : ']');
                --depth_;
                continue;
            }
            newLine(frame.next == 0, depth_);
            if (frame.object) {
                const Member& member = frame.members[frame.next++];
                writeString(member.name, member.checkedRaw);
                // No space before the colon, unlike the pretty form of writeJson.
                out_.put(std::string_view(": "));
                if (member.edit != nullptr) {
                    writeString(*member.edit, false);
                } else {
                    writeValue(member.value);  // may open a frame: `frame` is not used after this
                }
            } else {
                const std::uint32_t element = frame.cursor;
                // Moved on before writeValue(), which may open a frame and so move this one.
                frame.cursor = nodes_[element].end;
                ++frame.next;
                writeValue(element);
            }
        }
        return out_.take();
    }

private:
    struct Member : OrderedName {
        std::uint32_t value = 0;
        const std::string* edit = nullptr;  // the new string value, or null
        bool checkedRaw = false;            // `name` is the text as written, without escapes
    };

    struct Frame {
        bool object = false;
        // For objects this is the number left after repeated names are dropped and edits are
        // added, so it can differ from the length of the node.
        std::uint32_t count = 0;   // members or elements to write
        std::uint32_t next = 0;    // how many are written
        std::uint32_t cursor = 0;  // arrays: node of the next element
        std::vector<Member> members;
    };

    // A line break (after a comma unless `first`) and the indent of `depth`.
    void newLine(bool first, std::size_t depth) {
        static constexpr std::string_view breaks =
            ",\n                                                                ";
        const std::size_t width = depth * 2;
        const std::string_view text = first ? breaks.substr(1) : breaks;
        const std::size_t head = first ? 1 : 2;
        // Usual depths are served by one copy from the constant, deeper ones by a fill. At depth
        // 2, not first, the width is 4 and the head 2, so a comma, a line break and four spaces go
        // out as six bytes.
        if (width + head <= text.size()) {
            out_.put(text.substr(0, head + width));
        } else {
            out_.put(text.substr(0, head));
            out_.fill(width, ' ');
        }
    }

    // Names and values the builder checked are written as they stand unless they hold escapes;
    // escaped ones (and edits) are decoded and written with only the escapes JSON needs.
    void writeString(std::string_view text, bool checkedRaw) {
        out_.put('"');
        if (checkedRaw) {
            out_.put(text);
        } else {
            writeEscaped(text);
        }
        out_.put('"');
    }

    void writeEscaped(std::string_view text) {
        constexpr char kHex[] = "0123456789abcdef";
        // Start of the stretch not yet written; it is copied in one go when a byte needing an
        // escape turns up, and once more at the end. "/" is not among those bytes, so an escaped
        // "\/" in the source comes out as "/".
        std::size_t plainStart = 0;
        for (std::size_t i = 0; i < text.size(); ++i) {
            const auto c = static_cast<unsigned char>(text[i]);
            if (c >= 0x20 && c != '"' && c != '\\' && c != 0xED) continue;
            // 0xED also starts the ordinary characters U+D000 to U+D7FF, whose second byte is
            // below 0xA0; those stay raw. The length test keeps the reads at i + 1 and i + 2
            // inside the text.
            if (c == 0xED && (i + 2 >= text.size() || static_cast<unsigned char>(text[i + 1]) < 0xA0)) continue;
            out_.put(text.substr(plainStart, i - plainStart));
            plainStart = i + 1;
            switch (c) {
                case 0xED: {
                    // A lone surrogate goes back to the escape it was read from.
                    const unsigned unit = 0xD000u | ((static_cast<unsigned char>(text[i + 1]) & 0x3Fu) << 6) |
                                          (static_cast<unsigned char>(text[i + 2]) & 0x3Fu);
                    const char escape[] = {
                        '\\', 'u', 'd', kHex[(unit >> 8) & 0x0F], kHex[(unit >> 4) & 0x0F], kHex[unit & 0x0F]};
                    out_.put(std::string_view(escape, sizeof escape));
                    // The two remaining bytes are passed here and the loop's own step passes the
                    // first, so plainStart has to be set again.
                    i += 2;
                    plainStart = i + 1;
                    break;
                }
                case '"':
                    out_.put("\\\"");
                    break;
                case '\\':
                    out_.put("\\\\");
                    break;
                case '\b':
                    out_.put("\\b");
                    break;
                case '\f':
                    out_.put("\\f");
                    break;
                case '\n':
                    out_.put("\\n");
                    break;
                case '\r':
                    out_.put("\\r");
                    break;
                case '\t':
                    out_.put("\\t");
                    break;
                default: {
                    const char escape[] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 0x0F]};
                    out_.put(std::string_view(escape, sizeof escape));
                }
            }
        }
        out_.put(text.substr(plainStart));
    }

    void writeNumber(std::uint32_t id) {
        const JsonIndex::Node& node = nodes_[id];
        const std::string_view token = text_.substr(node.begin, node.length);
        if (!node.flag) {
            // Integers the reader keeps as integers are written back digit for digit; "-0" is 0.
            if (token.size() <= 18) {
                out_.put(token == "-0" ? std::string_view("0") : token);
                return;
            }
            const nlohmann::json value = numberJson(token, false, false);
            if (!value.is_number_float()) {
                // Reached by longer integers that still fit 64 bits. One that does not, such as
                // 18446744073709551616, is held as a double and continues below, where its digits
                // may be rounded.
                out_.put(value.dump());
                return;
            }
        }
        std::array<char, 64> buffer;
        // Expects a finite value, which the builder has ensured. It writes the short form that
        // reads back as the same double and keeps ".0" on whole ones, so 1e2 is written as 100.0.
        const char* end = nlohmann::detail::to_chars(buffer.data(), buffer.data() + buffer.size(), toDouble(token));
        out_.put(std::string_view(buffer.data(), static_cast<std::size_t>(end - buffer.data())));
    }

    // Writes a scalar or an empty container whole; opens a frame for any other container.
    void writeValue(std::uint32_t id) {
        const JsonIndex::Node& node = nodes_[id];
        switch (node.kind) {
            case Kind::string:
                if (node.flag) {
                    // The decoded string is a temporary, which is enough because writeString
                    // copies it into the output before returning.
                    writeString(decodeString(text_.substr(node.begin, node.length)), false);
                } else {
                    writeString(text_.substr(node.begin, node.length), true);
                }
                return;
            case Kind::number:
                writeNumber(id);
                return;
            case Kind::boolean:
                out_.put(node.flag ? std::string_view("true") : std::string_view("false"));
                return;
            case Kind::null:
                out_.put(std::string_view("null"));
                return;
            case Kind::object:
                openObject(id);
                return;
            case Kind::array:
                if (node.length == 0) {
                    out_.put(std::string_view("[]"));
                    return;
                }
                out_.put('[');
                Frame& frame = push();
                frame.object = false;
                frame.count = node.length;
                frame.cursor = id + 1;
                return;
        }
    }

    Frame& push() {
        // Frames are kept after use and taken again at the same depth, so their member lists
        // retain their storage. depth_, not the size of frames_, says how many are in use. The
        // reference returned is good until the next push.
        if (frames_.size() == depth_) frames_.emplace_back();
        Frame& frame = frames_[depth_++];
        frame.next = 0;
        frame.members.clear();
        return frame;
    }

    void openObject(std::uint32_t id) {
        const JsonIndex::Node& node = nodes_[id];
        const auto edits = edits_.find(id);
        // An empty object with edits is not empty in the output, so it goes on to open a frame.
        if (node.length == 0 && edits == edits_.end()) {
            out_.put(std::string_view("{}"));
            return;
        }
        out_.put('{');
        Frame& frame = push();
        frame.object = true;
        std::vector<Member>& members = frame.members;
        std::uint32_t order = 0;
        for (std::uint32_t key = id + 1; key < node.end; key = nodes_[key + 1].end) {
            const JsonIndex::Node& name = nodes_[key];
            std::string_view text = text_.substr(name.begin, name.length);
            // The decoded name must last until its member is written, possibly long after this
            // call, so it lives in a deque of the writer, where later additions do not move it.
            if (name.flag) text = decodedNames_.emplace_back(decodeString(text));
            members.push_back({OrderedName(text, order++), key + 1, nullptr, !name.flag});
        }
        // Must come before the edits: the binary search below needs sorted names without repeats.
        orderByName(members);
        if (edits != edits_.end()) {
            for (const JsonIndex::StringMemberEdit* edit : edits->second) {
                const Member added{OrderedName(edit->name, 0), 0, &edit->value, false};
                const auto at = std::lower_bound(members.begin(), members.end(), added,
                                                 [](const Member& a, const Member& b) { return a.compareName(b) < 0; });
                // An edit of an existing name replaces its value and leaves the name as written;
                // any other is inserted at its sorted place, so "b" goes between "a" and "c". With
                // two edits of one name the later one wins, since it finds the member the earlier
                // one changed or added.
                if (at != members.end() && at->compareName(added) == 0) {
                    at->edit = &edit->value;
                } else {
                    members.insert(at, added);
                }
            }
        }
        frame.count = static_cast<std::uint32_t>(members.size());
    }

    const std::vector<JsonIndex::Node>& nodes_;
    std::string_view text_;
    std::unordered_map<std::uint32_t, std::vector<const JsonIndex::StringMemberEdit*>> edits_;
    std::deque<std::string> decodedNames_;
    std::vector<Frame> frames_;
    std::size_t depth_ = 0;
    Output out_;
};

std::expected<std::string, JsonError> JsonIndex::prettyText(const std::vector<StringMemberEdit>& edits) const {
    // A writer serves for one run, because run() moves its output buffer out.
    return PrettyWriter(*this, edits).run();
}

}  // namespace tamsel::platform
