#include "platform/ui/pasteboard.hpp"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <map>

#include "platform/main_thread.hpp"

namespace tamsel::platform::ui {
namespace {

PasteboardBytes bytesOf(std::string_view text) {
    return PasteboardBytes(text.begin(), text.end());
}

// A writer with scripted answers per type; a type without an answer fails as an encoding error.
struct ScriptedWriter {
    static std::vector<UniformType> supportedTypes() {
        return {UniformType::tamselClipboard, UniformType::utf8PlainText, UniformType::png};
    }
    std::vector<UniformType> types;
    std::map<std::string, std::string> answers;
    mutable int requests = 0;

    std::vector<UniformType> writableTypes() const { return types; }
    std::expected<PasteboardBytes, PasteboardWritingError> data(const UniformType& type) const {
        ++requests;
        auto found = answers.find(type.identifier);
        if (found == answers.end())
            return std::unexpected(PasteboardWritingError{PasteboardWritingError::Kind::encodingError, "scripted"});
        return bytesOf(found->second);
    }
};

struct OtherWriter : ScriptedWriter {};

class PasteboardTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        gtk_init();
        MainThread::initialize();
    }

    static std::optional<std::string> read(const UniformType& type) {
        bool done = false;
        std::optional<PasteboardBytes> result;
        PasteboardUtility::data(type, [&](std::optional<PasteboardBytes> bytes) {
            result = std::move(bytes);
            done = true;
        });
        EXPECT_TRUE(MainThread::runUntil([&] { return done; }));
        if (!result) return std::nullopt;
        return std::string(result->begin(), result->end());
    }

    static std::vector<std::string> offeredMimeTypes() {
        GdkClipboard* clipboard = gdk_display_get_clipboard(gdk_display_get_default());
        gsize count = 0;
        const char* const* types = gdk_content_formats_get_mime_types(gdk_clipboard_get_formats(clipboard), &count);
        return std::vector<std::string>(types, types + count);
    }
};

TEST_F(PasteboardTest, WritersAreAskedOnlyWhenReadAndOfferTheirTypesInOrder) {
    auto writer = std::make_shared<const ScriptedWriter>(
        ScriptedWriter{{UniformType::tamselClipboard, UniformType::utf8PlainText},
                       {{"com.tamsel.clipboard", "{\"items\":[]}"}, {"public.utf8-plain-text", "hello"}}});
    ASSERT_TRUE(PasteboardUtility::write(std::vector{writer}));

    EXPECT_EQ(writer->requests, 0);
    EXPECT_EQ(offeredMimeTypes(),
              (std::vector<std::string>{"application/x-com.tamsel.clipboard", "text/plain;charset=utf-8"}));
    EXPECT_EQ(read(UniformType::tamselClipboard), "{\"items\":[]}");
    EXPECT_EQ(read(UniformType::utf8PlainText), "hello");
    EXPECT_EQ(writer->requests, 2);
}

TEST_F(PasteboardTest, AdditionalItemsFollowTheFirstListAndTheFirstOfferOfATypeWins) {
    auto record = std::make_shared<const ScriptedWriter>(
        ScriptedWriter{{UniformType::tamselClipboard}, {{"com.tamsel.clipboard", "record"}}});
    auto first = std::make_shared<const OtherWriter>(
        OtherWriter{{{UniformType::utf8PlainText, UniformType::png},
                     {{"public.utf8-plain-text", "first"}, {"public.png", "PNG1"}}}});
    auto second = std::make_shared<const OtherWriter>(
        OtherWriter{{{UniformType::utf8PlainText}, {{"public.utf8-plain-text", "second"}}}});
    ASSERT_TRUE(PasteboardUtility::write(std::vector{record}, std::vector{first, second}));

    EXPECT_EQ(offeredMimeTypes(), (std::vector<std::string>{"application/x-com.tamsel.clipboard",
                                                            "text/plain;charset=utf-8", "image/png"}));
    EXPECT_EQ(read(UniformType::tamselClipboard), "record");
    EXPECT_EQ(read(UniformType::utf8PlainText), "first");
    EXPECT_EQ(read(UniformType::png), "PNG1");
    EXPECT_EQ(second->requests, 0);
}

TEST_F(PasteboardTest, AFailingTypeGivesNoDataWhileTheWritersOtherTypesStillWork) {
    // The second item stands in for the first's failed plain text; the PNG has no other source.
    auto failing = std::make_shared<const ScriptedWriter>(
        ScriptedWriter{{UniformType::png, UniformType::utf8PlainText, UniformType::tamselClipboard},
                       {{"com.tamsel.clipboard", "record"}}});
    auto backup = std::make_shared<const ScriptedWriter>(
        ScriptedWriter{{UniformType::utf8PlainText}, {{"public.utf8-plain-text", "backup"}}});
    ASSERT_TRUE(PasteboardUtility::write(std::vector{failing, backup}));

    EXPECT_EQ(read(UniformType::png), std::nullopt);
    EXPECT_EQ(read(UniformType::tamselClipboard), "record");
    EXPECT_EQ(read(UniformType::utf8PlainText), "backup");
}

TEST_F(PasteboardTest, DataAndTextWritesReplaceTheClipboardAndReadBack) {
    ASSERT_TRUE(PasteboardUtility::write(bytesOf("{\"a\":1}"), UniformType::tamselClipboard));
    EXPECT_EQ(read(UniformType::tamselClipboard), "{\"a\":1}");
    EXPECT_EQ(read(UniformType::png), std::nullopt);

    ASSERT_TRUE(PasteboardUtility::write("grüße"));
    EXPECT_FALSE(PasteboardUtility::canRead(UniformType::tamselClipboard));
    EXPECT_EQ(read(UniformType::utf8PlainText), "grüße");
    EXPECT_EQ(read(UniformType::tamselClipboard), std::nullopt);
}

TEST_F(PasteboardTest, CanReadAcceptsTypesThatConformToTheAskedOne) {
    struct Case {
        UniformType written;
        UniformType asked;
        bool expected;
    };
    const Case cases[] = {
        {UniformType::png, UniformType::png, true},
        {UniformType::png, UniformType::image, true},
        {UniformType::jpeg, UniformType::image, true},
        {UniformType::mpeg4Movie, UniformType::movie, true},
        {UniformType::mp3, UniformType::audio, true},
        {UniformType::utf8PlainText, UniformType::plainText, true},
        {UniformType::json, UniformType::data, true},
        {UniformType::png, UniformType::movie, false},
        {UniformType::image, UniformType::png, false},
        {UniformType::png, UniformType::tamselClipboard, false},
        {UniformType::tamselClipboard, UniformType::tamselClipboard, true},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(PasteboardUtility::write(bytesOf("x"), c.written));
        EXPECT_EQ(PasteboardUtility::canRead(c.asked), c.expected)
            << c.written.identifier << " as " << c.asked.identifier;
    }
}

TEST(UniformTypeTest, LooksUpByIdentifierAndMimeType) {
    EXPECT_EQ(UniformType::withIdentifier("com.tamsel.clipboard"), UniformType::tamselClipboard);
    EXPECT_EQ(UniformType::withIdentifier("public.nonsense"), std::nullopt);
    EXPECT_EQ(UniformType::withMimeType("Text/Plain; charset=UTF-8"), UniformType::utf8PlainText);
    EXPECT_EQ(UniformType::withMimeType("text/plain;charset=latin1"), UniformType::plainText);
    EXPECT_EQ(UniformType::withMimeType("image/PNG"), UniformType::png);
    EXPECT_EQ(UniformType::withMimeType("application/x-unknown"), std::nullopt);
}

}  // namespace
}  // namespace tamsel::platform::ui
