#include "ui/settings/onboarding/onboarding_markdown.hpp"

#include <md4c.h>

#include <charconv>
#include <cstdint>
#include <string>

#include <glib.h>

#include "platform/percent_encoding.hpp"

namespace tamsel::ui {

namespace {

// U+FFFD, what a NUL character shows as.
constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

void appendUtf8(std::string& out, std::uint32_t codePoint) {
    if (codePoint == 0 || codePoint > 0x10FFFF || (codePoint >= 0xD800 && codePoint <= 0xDFFF)) {
        out += kReplacement;
        return;
    }
    char buffer[6];
    const int length = g_unichar_to_utf8(codePoint, buffer);
    out.append(buffer, static_cast<std::size_t>(length));
}

// The entities that a Markdown text is likely to hold; any other stays as written.
void appendEntity(std::string& out, std::string_view entity) {
    if (entity.size() > 3 && entity[1] == '#') {
        const bool hex = entity[2] == 'x' || entity[2] == 'X';
        const std::string_view digits = entity.substr(hex ? 3 : 2, entity.size() - (hex ? 4 : 3));
        std::uint32_t value = 0;
        const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value, hex ? 16 : 10);
        if (error == std::errc() && end == digits.data() + digits.size()) {
            appendUtf8(out, value);
            return;
        }
    }
    static constexpr std::pair<std::string_view, std::string_view> kNamed[] = {
        {"&amp;", "&"}, {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&apos;", "'"}, {"&nbsp;", "\u00A0"}};
    for (const auto& [name, text] : kNamed) {
        if (entity == name) {
            out += text;
            return;
        }
    }
    out += entity;
}

std::string attributeText(const MD_ATTRIBUTE& attribute) {
    std::string text;
    if (attribute.substr_offsets == nullptr) return text;
    for (unsigned i = 0; attribute.substr_offsets[i] < attribute.size; ++i) {
        const MD_OFFSET begin = attribute.substr_offsets[i];
        const std::string_view part(attribute.text + begin, attribute.substr_offsets[i + 1] - begin);
        switch (attribute.substr_types[i]) {
            case MD_TEXT_NULLCHAR:
                text += kReplacement;
                break;
            case MD_TEXT_ENTITY:
                appendEntity(text, part);
                break;
            default:
                text += part;
        }
    }
    return text;
}

// What one parse builds: a style stack that follows md4c's nesting, and the runs.
struct Builder {
    bool blockStyles = true;
    StyledText text;
    std::vector<TextStyle> styles{TextStyle{}};
    int blocks = 0;               // leaf blocks begun so far, each after the first on a new line
    std::vector<unsigned> lists;  // per open list: 0 for a bullet list, else the next number

    TextStyle& top() { return styles.back(); }
    void append(std::string_view part) {
        if (part.empty()) return;
        if (!text.runs.empty() && text.runs.back().style == top()) {
            text.runs.back().text += part;
        } else {
            text.runs.push_back({std::string(part), top()});
        }
    }
    void beginLeafBlock() {
        if (blocks++ > 0) {
            styles.push_back(TextStyle{});
            append("\n");
            styles.pop_back();
        }
    }
};

int enterBlock(MD_BLOCKTYPE type, void* detail, void* data) {
    auto& builder = *static_cast<Builder*>(data);
    TextStyle style = builder.top();
    switch (type) {
        case MD_BLOCK_UL:
            builder.lists.push_back(0);
            break;
        case MD_BLOCK_OL:
            builder.lists.push_back(static_cast<MD_BLOCK_OL_DETAIL*>(detail)->start);
            break;
        case MD_BLOCK_LI: {
            builder.beginLeafBlock();
            std::string marker = "\u2022 ";
            if (!builder.lists.empty() && builder.lists.back() != 0)
                marker = std::to_string(builder.lists.back()++) + ". ";
            builder.append(marker);
            // The item's text follows on the marker's line.
            --builder.blocks;
            break;
        }
        case MD_BLOCK_H:
            builder.beginLeafBlock();
            if (builder.blockStyles)
                style.headingLevel = static_cast<int>(static_cast<MD_BLOCK_H_DETAIL*>(detail)->level);
            break;
        case MD_BLOCK_P:
        case MD_BLOCK_CODE:
        case MD_BLOCK_HTML:
        case MD_BLOCK_TABLE:
            builder.beginLeafBlock();
            if (type == MD_BLOCK_CODE) style.code = true;
            break;
        case MD_BLOCK_HR:
            builder.beginLeafBlock();
            builder.append("\u2014\u2014\u2014");
            break;
        default:
            break;
    }
    builder.styles.push_back(style);
    return 0;
}

int leaveBlock(MD_BLOCKTYPE type, void*, void* data) {
    auto& builder = *static_cast<Builder*>(data);
    builder.styles.pop_back();
    if ((type == MD_BLOCK_UL || type == MD_BLOCK_OL) && !builder.lists.empty()) builder.lists.pop_back();
    if (type == MD_BLOCK_LI) ++builder.blocks;
    return 0;
}

int enterSpan(MD_SPANTYPE type, void* detail, void* data) {
    auto& builder = *static_cast<Builder*>(data);
    TextStyle style = builder.top();
    switch (type) {
        case MD_SPAN_EM:
            style.emphasis = true;
            break;
        case MD_SPAN_STRONG:
            style.strong = true;
            break;
        case MD_SPAN_CODE:
            style.code = true;
            break;
        case MD_SPAN_DEL:
            style.strikethrough = true;
            break;
        case MD_SPAN_U:
            style.underline = true;
            break;
        case MD_SPAN_A:
            // A link inside a link (md4c allows none, but autolinks may nest) keeps the outer one.
            if (!style.link) style.link = attributeText(static_cast<MD_SPAN_A_DETAIL*>(detail)->href);
            break;
        default:
            break;
    }
    builder.styles.push_back(std::move(style));
    return 0;
}

int leaveSpan(MD_SPANTYPE, void*, void* data) {
    static_cast<Builder*>(data)->styles.pop_back();
    return 0;
}

int text(MD_TEXTTYPE type, const MD_CHAR* chars, MD_SIZE size, void* data) {
    auto& builder = *static_cast<Builder*>(data);
    const std::string_view part(chars, size);
    switch (type) {
        case MD_TEXT_NULLCHAR:
            builder.append(kReplacement);
            break;
        case MD_TEXT_BR:
        case MD_TEXT_SOFTBR:
            builder.append("\n");
            break;
        case MD_TEXT_ENTITY: {
            std::string decoded;
            appendEntity(decoded, part);
            builder.append(decoded);
            break;
        }
        default:
            builder.append(part);
    }
    return 0;
}

// One line (or, with carriage returns, several) parsed alone; none when md4c refuses it.
std::optional<StyledText> parseLine(std::string_view line, bool blockStyles) {
    Builder builder;
    builder.blockStyles = blockStyles;
    MD_PARSER parser{};
    parser.abi_version = 0;
    parser.flags = 0;
    parser.enter_block = enterBlock;
    parser.leave_block = leaveBlock;
    parser.enter_span = enterSpan;
    parser.leave_span = leaveSpan;
    parser.text = text;
    if (md_parse(line.data(), static_cast<MD_SIZE>(line.size()), &parser, &builder) != 0) return std::nullopt;
    return std::move(builder.text);
}

StyledText parseLines(std::string_view markdown, bool blockStyles) {
    StyledText result;
    const auto appendRuns = [&](StyledText&& part) {
        for (StyledRun& run : part.runs) {
            if (!result.runs.empty() && result.runs.back().style == run.style) {
                result.runs.back().text += run.text;
            } else {
                result.runs.push_back(std::move(run));
            }
        }
    };
    std::size_t start = 0;
    while (true) {
        // A line feed right after a carriage return is one character with it, not a line end.
        std::size_t end = start;
        while (end < markdown.size() && !(markdown[end] == '\n' && (end == 0 || markdown[end - 1] != '\r'))) ++end;
        const bool last = end >= markdown.size();
        if (auto line = parseLine(markdown.substr(start, end - start), blockStyles)) {
            appendRuns(std::move(*line));
            if (!last) appendRuns(StyledText{{StyledRun{"\n", TextStyle{}}}});
        }
        if (last) break;
        start = end + 1;
    }
    return result;
}

bool isLocalCharacter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '_' || c == '%' || c == '+' || c == '-';
}
bool isDomainCharacter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-';
}
bool isCapital(char c) {
    return c >= 'A' && c <= 'Z';
}

// What URLs allow in a query: the unreserved characters and !$&'()*+,;=:@/?
bool isQueryCharacter(unsigned char c) {
    return platform::isUnreservedURLCharacter(c) ||
           std::string_view("!$&'()*+,;=:@/?").find(static_cast<char>(c)) != std::string_view::npos;
}

// Control characters other than tab and line ends have no place in markup, not even as references.
void appendEscaped(std::string& out, std::string_view raw) {
    std::string text;
    text.reserve(raw.size());
    for (const char c : raw) {
        if (static_cast<unsigned char>(c) < 0x20 && c != '\t' && c != '\n' && c != '\r') {
            text += kReplacement;
        } else {
            text += c;
        }
    }
    gchar* escaped = g_markup_escape_text(text.data(), static_cast<gssize>(text.size()));
    out += escaped;
    g_free(escaped);
}

}  // namespace

std::string StyledText::plainText() const {
    std::string text;
    for (const StyledRun& run : runs) text += run.text;
    return text;
}

StyledText parseMarkdownDocument(std::string_view markdown) {
    return parseLines(markdown, true);
}

StyledText parseMarkdownInline(std::string_view markdown) {
    return parseLines(markdown, false);
}

// The expression's own reading, without a regular-expression engine (whose backtracking recurses
// on long runs): the local part is the whole run of its characters before "@", and the domain is
// the longest stretch after it that ends in "." and two or more capitals.
std::vector<std::pair<std::size_t, std::size_t>> findEmailAddresses(std::string_view text) {
    std::vector<std::pair<std::size_t, std::size_t>> found;
    std::size_t i = 0;
    while (i < text.size()) {
        if (!isLocalCharacter(text[i])) {
            ++i;
            continue;
        }
        const std::size_t begin = i;
        std::size_t at = i;
        while (at < text.size() && isLocalCharacter(text[at])) ++at;
        i = at;
        if (at >= text.size() || text[at] != '@') continue;
        std::size_t domainEnd = at + 1;
        while (domainEnd < text.size() && isDomainCharacter(text[domainEnd])) ++domainEnd;
        for (std::size_t dot = domainEnd; dot-- > at + 2;) {
            if (text[dot] != '.') continue;
            std::size_t end = dot + 1;
            while (end < text.size() && isCapital(text[end])) ++end;
            if (end - dot - 1 < 2) continue;
            found.emplace_back(begin, end);
            i = end;
            break;
        }
    }
    return found;
}

// One pass over the runs and the addresses together, so that a text full of addresses costs no
// more than one without.
void linkEmailAddresses(StyledText& text, std::string_view subject) {
    const std::string plain = text.plainText();
    const auto found = findEmailAddresses(plain);
    if (found.empty()) return;
    const std::string query = platform::percentEncoded(subject, isQueryCharacter);
    // Which addresses touch a run that already carries a link.
    std::vector<bool> linked(found.size(), false);
    std::size_t offset = 0;
    std::size_t match = 0;
    for (const StyledRun& run : text.runs) {
        const std::size_t runEnd = offset + run.text.size();
        while (match < found.size() && found[match].second <= offset) ++match;
        for (std::size_t m = match; m < found.size() && found[m].first < runEnd; ++m)
            if (run.style.link && found[m].second > offset) linked[m] = true;
        offset = runEnd;
    }
    std::vector<StyledRun> runs;
    runs.reserve(text.runs.size() + 2 * found.size());
    offset = 0;
    match = 0;
    for (StyledRun& run : text.runs) {
        const std::size_t runEnd = offset + run.text.size();
        std::size_t at = offset;
        while (at < runEnd) {
            while (match < found.size() && found[match].second <= at) ++match;
            std::size_t pieceEnd = runEnd;
            TextStyle style = run.style;
            if (match < found.size() && found[match].first <= at) {
                pieceEnd = std::min(runEnd, found[match].second);
                if (!linked[match]) {
                    style.link =
                        "mailto:" + plain.substr(found[match].first, found[match].second - found[match].first) +
                        "?subject=" + query;
                    style.color = "#333333";
                    style.underline = true;
                }
            } else if (match < found.size()) {
                pieceEnd = std::min(runEnd, found[match].first);
            }
            runs.push_back({run.text.substr(at - offset, pieceEnd - at), std::move(style)});
            at = pieceEnd;
        }
        offset = runEnd;
    }
    text.runs = std::move(runs);
}

std::string toPangoMarkup(const StyledText& text) {
    static constexpr struct {
        const char* size;
        const char* weight;
    } kHeadings[] = {{"20px", "bold"},     {"18px", "bold"},   {"16px", "semibold"},
                     {"14px", "semibold"}, {"14px", "medium"}, {"14px", "medium"}};
    std::string markup;
    for (const StyledRun& run : text.runs) {
        const TextStyle& style = run.style;
        std::string attributes;
        if (style.headingLevel >= 1 && style.headingLevel <= 6) {
            const auto& heading = kHeadings[style.headingLevel - 1];
            attributes += std::string(" font=\"") + heading.size + "\" weight=\"" + heading.weight + "\"";
        } else if (style.strong) {
            attributes += " weight=\"bold\"";
        }
        if (style.emphasis) attributes += " style=\"italic\"";
        if (style.code) attributes += " font_family=\"monospace\"";
        if (style.strikethrough) attributes += " strikethrough=\"true\"";
        if (style.underline) attributes += " underline=\"single\"";
        if (style.color) {
            attributes += " foreground=\"";
            appendEscaped(attributes, *style.color);
            attributes += "\"";
        }
        if (style.link) {
            markup += "<a href=\"";
            appendEscaped(markup, *style.link);
            markup += "\">";
        }
        if (!attributes.empty()) markup += "<span" + attributes + ">";
        appendEscaped(markup, run.text);
        if (!attributes.empty()) markup += "</span>";
        if (style.link) markup += "</a>";
    }
    return markup;
}

}  // namespace tamsel::ui
