#pragma once

// Styled text for the onboarding: Markdown parsed by md4c into runs of text with a style each, the
// mail links of the policy documents, and the Pango markup that a label shows.
//
// The text is parsed one line at a time (a line is a line feed not preceded by a carriage return),
// so a block never spans lines: each line is a paragraph, a heading or a list item by itself.
// A NUL character becomes U+FFFD. The input must be valid UTF-8; callers check it.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tamsel::ui {

struct TextStyle {
    int headingLevel = 0;  // 1 to 6; 0 for body text
    bool strong = false;
    bool emphasis = false;
    bool code = false;
    bool strikethrough = false;
    bool underline = false;
    std::optional<std::string> link;
    std::optional<std::string> color;  // "#RRGGBB"
    bool operator==(const TextStyle&) const = default;
};

struct StyledRun {
    std::string text;
    TextStyle style;
    bool operator==(const StyledRun&) const = default;
};

// Runs in order; adjacent runs may share a style.
struct StyledText {
    std::vector<StyledRun> runs;

    std::string plainText() const;
};

// A whole document, line by line: headings keep their level, list items get a bullet or their
// number; a line that md4c refuses is left out with its line feed.
StyledText parseMarkdownDocument(std::string_view markdown);

// A screen's message: inline styles and links, line breaks kept; headings are not styled. Parsed
// line by line like a document.
StyledText parseMarkdownInline(std::string_view markdown);

// The runs' text in bytes [begin, end) for each e-mail address found in capital letters, in order:
// [A-Z0-9._%+-]+@[A-Z0-9.-]+\.[A-Z]{2,}, matched case-sensitively.
std::vector<std::pair<std::size_t, std::size_t>> findEmailAddresses(std::string_view text);

// Gives every address found that is not already a link a "mailto:" link with the subject
// (percent-encoded as a URL query), the colour #333333 and an underline.
void linkEmailAddresses(StyledText& text, std::string_view subject);

// Pango markup of the text; links become <a href>. Body runs take the label's own font and colour.
std::string toPangoMarkup(const StyledText& text);

}  // namespace tamsel::ui
