/*
 * Tests the path of a legal document from its file to the markup of a label. Loading checks the
 * file and its bytes, parsing turns Markdown into runs of styled text, styling adds mail links for
 * addresses in capitals, and a last step writes the runs as Pango markup. The tests look at the
 * plain text, at single runs and at the markup, which is also given to Pango's own parser to prove
 * that it can be shown.
 */
#include "ui/settings/onboarding/onboarding_document.hpp"

#include <gtest/gtest.h>
#include <pango/pango.h>

#include <fstream>
#include <string>
#include <vector>

#include "support/temp_dir.hpp"

namespace tamsel::ui {
namespace {

// Whether Pango accepts the markup, as a label's set_markup needs. The label takes the links out
// before Pango reads the rest.
bool isValidMarkup(std::string markup) {
    // Each opening tag is cut out whole, and the search goes on at the same place because the rest
    // has moved up. In <a href="x"> the closing quote is at 10, so 10 + 2 - 0 = 12 characters go.
    for (std::size_t at = markup.find("<a href=\""); at != std::string::npos; at = markup.find("<a href=\"", at)) {
        const std::size_t end = markup.find("\">", at);
        // An opening tag without its end could not be shown, so it counts as invalid.
        if (end == std::string::npos) return false;
        markup.erase(at, end + 2 - at);
    }
    for (std::size_t at = markup.find("</a>"); at != std::string::npos; at = markup.find("</a>", at))
        markup.erase(at, 4);
    GError* error = nullptr;
    // Only the verdict matters, so the attributes, text and accelerator are not requested. The 0
    // after the length means that no accelerator marker is used.
    const bool valid = pango_parse_markup(markup.c_str(), static_cast<int>(markup.size()), 0, nullptr, nullptr, nullptr,
                                          &error) != FALSE;
    // Pango hands over the error on failure, and the caller has to free it.
    if (error != nullptr) g_error_free(error);
    return valid;
}

void write(const std::filesystem::path& file, const std::string& bytes) {
    // The stream is a temporary that closes at the end of the statement, so the file is complete
    // when a test loads it. Binary mode keeps line ends and broken bytes as given.
    std::ofstream(file, std::ios::binary) << bytes;
}

TEST(OnboardingDocumentTest, IdentifiersFilesAndSubjects) {
    struct Case {
        OnboardingDocument document;
        const char* id;
        const char* file;
        const char* subject;
    };
    const Case cases[] = {
        {OnboardingDocument::terms, "terms", "terms_of_service.md", "Re: Tamsel Terms of Service"},
        {OnboardingDocument::privacy, "privacy", "privacy_policy.md", "Re: Tamsel Privacy Policy"},
        {OnboardingDocument::eula, "eula", "eula.md", "Re: Tamsel EULA"},
        {OnboardingDocument::credits, "credits", "credit_policy.md", "Re: Tamsel Credits"},
        {OnboardingDocument::aiProcessing, "ai-processing", "ai_processing_notice.md", "Re: Tamsel Data Practices"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(platform::fromRawValue<OnboardingDocument>(c.id), c.document);
        EXPECT_EQ(resourceFileName(c.document), c.file);
        EXPECT_EQ(emailSubject(c.document), c.subject);
    }
    // Raw values match exactly: another case, the enumerator's own name, an empty text and a
    // trailing space are all refused.
    for (const char* stranger : {"Terms", "aiProcessing", "", "terms "})
        EXPECT_FALSE(platform::fromRawValue<OnboardingDocument>(stranger).has_value()) << stranger;
}

TEST(OnboardingDocumentTest, EachLineIsParsedAloneAndKeepsItsLineFeed) {
    struct Case {
        const char* what;
        std::string markdown;
        std::string text;
    };
    // Markers of headings and emphasis vanish, a dash becomes a bullet, and a list number stays as
    // typed, so "3." is not renumbered. The NUL case passes its length of 3, since a plain literal
    // would end at the NUL.
    const std::vector<Case> cases{
        {"empty file", "", ""},
        {"ending with a line feed", "One\n", "One\n"},
        {"two headings on consecutive lines", "# One\n## Two", "One\nTwo"},
        {"a paragraph over two lines", "first half\nsecond half", "first half\nsecond half"},
        {"an empty line stays", "a\n\nb", "a\n\nb"},
        {"list items", "- apples\n3. pears", "\u2022 apples\n3. pears"},
        {"inline styles and entities", "**bold** *it* `code` &amp; &#65;", "bold it code & A"},
        // A carriage return and a line feed are one character: the text is not split.
        {"carriage-return line ends", "# One\r\nTwo", "One\nTwo"},
        {"NUL becomes the replacement character", std::string("a\0b", 3), "a\uFFFDb"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const StyledText text = parseMarkdownDocument(c.markdown);
        EXPECT_EQ(text.plainText(), c.text);
        EXPECT_TRUE(isValidMarkup(toPangoMarkup(text)));
    }
}

TEST(OnboardingDocumentTest, HeadingsTakeTheirLevelsSizes) {
    const StyledText text = parseMarkdownDocument("# Title\nbody\n###### Small");
    // The first run is exactly "Title", so the line feed after a heading belongs to the unstyled
    // run that follows it.
    ASSERT_EQ(text.runs.size(), 3U);
    EXPECT_EQ(text.runs[0].text, "Title");
    EXPECT_EQ(text.runs[0].style.headingLevel, 1);
    EXPECT_EQ(text.runs[1].style.headingLevel, 0);
    EXPECT_EQ(text.runs[2].style.headingLevel, 6);
    const std::string markup = toPangoMarkup(text);
    EXPECT_NE(markup.find("<span font=\"20px\" weight=\"bold\">Title</span>"), std::string::npos);
    EXPECT_NE(markup.find("<span font=\"14px\" weight=\"medium\">Small</span>"), std::string::npos);
}

TEST(OnboardingDocumentTest, CapitalEmailAddressesBecomeMailLinksWithTheDocumentsSubject) {
    // Only the first address gets a new link: the second is in small letters, and the one in the
    // last link is in capitals but keeps the target it already has. The subject is
    // percent-encoded, with %20 for each space.
    const StyledText text = styleDocument(
        OnboardingDocument::privacy,
        "Write to PRIVACY@TAMSEL.APP or privacy@tamsel.app.\n[Mail us](mailto:x@y.z) at [OWN@MAIL.COM](https://a.b)");
    std::vector<std::pair<std::string, std::string>> links;
    for (const StyledRun& run : text.runs)
        if (run.style.link) links.emplace_back(run.text, *run.style.link);
    const std::vector<std::pair<std::string, std::string>> expected{
        {"PRIVACY@TAMSEL.APP", "mailto:PRIVACY@TAMSEL.APP?subject=Re:%20Tamsel%20Privacy%20Policy"},
        {"Mail us", "mailto:x@y.z"},
        {"OWN@MAIL.COM", "https://a.b"},
    };
    EXPECT_EQ(links, expected);
    for (const StyledRun& run : text.runs) {
        if (run.text != "PRIVACY@TAMSEL.APP") continue;
        EXPECT_EQ(run.style.color, "#333333");
        EXPECT_TRUE(run.style.underline);
    }
}

TEST(OnboardingDocumentTest, TheAddressPatternIsReadAsWritten) {
    struct Case {
        const char* text;
        std::vector<std::string> found;
    };
    const std::vector<Case> cases{
        {"A@B.CO", {"A@B.CO"}},
        {"john.DOE@X.COM", {".DOE@X.COM"}},
        {"A@B.C", {}},
        {"A@.CO", {}},
        {"A@B.CO.UK and C@D.EF", {"A@B.CO.UK", "C@D.EF"}},
        {"A@B.COm", {"A@B.CO"}},
        {"A@B@C.DE", {"B@C.DE"}},
        {"a@b.co", {}},
    };
    for (const auto& c : cases) {
        std::vector<std::string> found;
        const std::string_view text(c.text);
        for (const auto& [begin, end] : findEmailAddresses(text)) found.emplace_back(text.substr(begin, end - begin));
        EXPECT_EQ(found, c.found) << c.text;
    }
}

TEST(OnboardingDocumentTest, LoadingFailsWithADescriptionForMissingBrokenOrOversizedFiles) {
    testing::TempDir folder;
    const auto missing = loadDocument(OnboardingDocument::credits, folder.path());
    // The error may only be read when there is no value, so the test stops here if loading
    // succeeded.
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error(), "Unable to locate credit_policy.md in bundle");

    // The byte C3 opens a two-byte UTF-8 sequence, but 28 is no continuation byte, so the file is
    // not valid text.
    write(folder.path() / "eula.md", "# EULA\n\xC3\x28 broken");
    const auto invalid = loadDocument(OnboardingDocument::eula, folder.path());
    ASSERT_FALSE(invalid.has_value());
    EXPECT_NE(invalid.error().find("eula.md"), std::string::npos);

    // One byte above the limit is enough to be refused.
    write(folder.path() / "terms_of_service.md", std::string(kMaximumDocumentBytes + 1, 'a'));
    EXPECT_FALSE(loadDocument(OnboardingDocument::terms, folder.path()).has_value());

    write(folder.path() / "privacy_policy.md", "# Privacy\nMail PRIVACY@TAMSEL.APP\n");
    const auto loaded = loadDocument(OnboardingDocument::privacy, folder.path());
    ASSERT_TRUE(loaded.has_value()) << loaded.error();
    EXPECT_EQ(loaded->plainText(), "Privacy\nMail PRIVACY@TAMSEL.APP\n");
}

// Input nobody should write, which must still end quickly in text a label can show.
TEST(OnboardingDocumentTest, HostileMarkdownEndsInShowableText) {
    const std::size_t big = 200000;
    std::string controls;
    // Starts at 1 because the case that uses these characters brings its own NULs, kept by the
    // explicit length of 6.
    for (int c = 1; c < 32; ++c) controls += static_cast<char>(c);
    const std::vector<std::pair<const char*, std::string>> cases{
        {"deep quotes", std::string(big, '>') + " x"},
        {"deep brackets", std::string(big, '[') + "x" + std::string(big, ']') + "(y)"},
        {"deep lists",
         [&] {
             std::string text;
             // Item i is indented by 2 * i spaces, so each can nest in the one before. The text
             // grows to about 25 million bytes.
             for (int i = 0; i < 5000; ++i) text += std::string(static_cast<std::size_t>(i) * 2, ' ') + "- x\n";
             return text;
         }()},
        {"emphasis runs",
         [&] {
             std::string text;
             // Markers that are opened again and again but not closed, 200000 characters in all.
             for (std::size_t i = 0; i < big / 2; ++i) text += "*_";
             return text + "x";
         }()},
        {"unclosed code spans", std::string(big, '`') + "x"},
        {"entities and links",
         [&] {
             std::string text;
             for (int i = 0; i < 20000; ++i) text += "&#x0; [a](<b c>) <http://x> &bogus; ";
             return text;
         }()},
        {"one huge line", std::string(kMaximumDocumentBytes, 'a')},
        {"many addresses",
         [&] {
             std::string text;
             // The addresses follow each other without a space, and each is followed by an @ that
             // could belong to another one.
             for (int i = 0; i < 50000; ++i) text += "A@B.CO@";
             return text;
         }()},
        {"NUL bytes and control characters", std::string("a\0b\0\0c", 6) + controls},
    };
    for (const auto& [what, markdown] : cases) {
        SCOPED_TRACE(what);
        // The text goes straight to styling, so the size limit of loading does not apply here.
        const StyledText text = styleDocument(OnboardingDocument::terms, markdown);
        EXPECT_TRUE(isValidMarkup(toPangoMarkup(text)));
        // A NUL would end the text early wherever it is passed on as a C string.
        EXPECT_EQ(text.plainText().find('\0'), std::string::npos);
    }
}

}  // namespace
}  // namespace tamsel::ui
