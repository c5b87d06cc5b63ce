#include "platform/media_types.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace tamsel::platform {
namespace {

TEST(MediaTypes, ExtensionsGiveTheirPreferredTypeInAnyCase) {
    const std::pair<const char*, const char*> cases[] = {
        {"png", "image/png"},       {"JPG", "image/jpeg"},     {"jpeg", "image/jpeg"},
        {"tif", "image/tiff"},      {"heif", "image/heif"},    {"ico", "image/vnd.microsoft.icon"},
        {"MOV", "video/quicktime"}, {"qt", "video/quicktime"}, {"webm", "video/webm"},
        {"avi", "video/avi"},       {"mpeg", "video/mpeg"},    {"m4a", "audio/mp4"},
        {"aac", "audio/aac"},       {"oga", "audio/ogg"},      {"htm", "text/html"},
        {"mjs", "text/javascript"}, {"woff2", "font/woff2"},   {"pdf", "application/pdf"},
    };
    for (const auto& [extension, type] : cases) {
        EXPECT_EQ(mimeTypeForExtension(extension), type) << extension;
    }
    for (const char* unknown : {"", ".png", "png ", "tar.gz", "exe"}) {
        EXPECT_EQ(mimeTypeForExtension(unknown), std::nullopt) << unknown;
    }
}

TEST(MediaTypes, EverySpellingOfATypeGivesItsPreferredExtension) {
    const std::pair<const char*, const char*> cases[] = {
        {"image/jpeg", "jpeg"},     {"IMAGE/JPG", "jpeg"},
        {"image/pjpeg", "jpeg"},    {"image/x-icon", "ico"},
        {"video/quicktime", "mov"}, {"video/x-msvideo", "avi"},
        {"video/mkv", "mkv"},       {"video/mpeg", "mpg"},
        {"audio/mp3", "mp3"},       {"audio/x-wav", "wav"},
        {"audio/wave", "wav"},      {"audio/x-m4a", "m4a"},
        {"audio/webm", "webm"},     {"application/javascript", "js"},
    };
    for (const auto& [type, extension] : cases) {
        EXPECT_EQ(preferredExtensionForMimeType(type), extension) << type;
    }
    for (const char* unknown : {"", "image/png; q=1", " image/png", "image/*", "application/x-made-up"}) {
        EXPECT_EQ(preferredExtensionForMimeType(unknown), std::nullopt) << unknown;
    }
}

TEST(MediaTypes, VideoKindsAndTheTableHoldsEachNameOnce) {
    for (const char* video : {"mp4", "M4V", "mov", "qt", "webm", "mkv", "avi", "ogv", "mpg", "3gp"}) {
        EXPECT_TRUE(isVideoExtension(video)) << video;
    }
    for (const char* other : {"png", "mp3", "ogg", "txt", ""}) {
        EXPECT_FALSE(isVideoExtension(other)) << other;
    }
    // A MIME spelling belongs to one row only, and every extension leads back to a row that holds
    // it ("webm" deliberately to the video row, the first of the two that hold it).
    std::set<std::string> spellings;
    for (const MediaType& type : allMediaTypes()) {
        EXPECT_TRUE(spellings.insert(std::string(type.mimeType)).second) << type.mimeType;
        for (std::string_view other : type.otherMimeTypes) {
            if (!other.empty()) {
                EXPECT_TRUE(spellings.insert(std::string(other)).second) << other;
            }
        }
        EXPECT_FALSE(type.extensions.front().empty()) << type.mimeType;
        EXPECT_EQ(mediaTypeForMimeType(type.mimeType), &type);
        for (std::string_view extension : type.extensions) {
            if (extension.empty()) {
                continue;
            }
            const auto* found = mediaTypeForExtension(extension);
            ASSERT_NE(found, nullptr) << extension;
            EXPECT_TRUE(found == &type || type.mimeType == "audio/webm") << extension;
        }
    }
}

TEST(MediaTypes, ContentIsKnownByItsSignatureNotByWhatItClaims) {
    using namespace std::string_literals;
    const std::pair<std::string, const char*> cases[] = {
        {"\x89PNG\r\n\x1A\n\0\0\0\rIHDR"s, "image/png"},
        {"\xFF\xD8\xFF\xE0\0\x10JFIF"s, "image/jpeg"},
        {"GIF89a\x01\0"s, "image/gif"},
        {"RIFF\x24\0\0\0WEBPVP8 "s, "image/webp"},
        {"BM\x36\0\0\0\0\0\0\0\x36\0\0\0"s, "image/bmp"},
        {"II*\0\x08\0\0\0"s, "image/tiff"},
        {"\0\0\0\030ftypheic\0\0\0\0"s, "image/heic"},
        {"\0\0\0\034ftypavif\0\0\0\0"s, "image/avif"},
        {"\0\0\0 ftypisom\0\0\x02\0"s, "video/mp4"},
        {"\0\0\0\030ftypmp42\0\0\0\0"s, "video/mp4"},
        {"\0\0\0\024ftypqt  \0\0\0\0"s, "video/quicktime"},
        {"\x1A\x45\xDF\xA3\x9F\x42\x86\x81"s, "video/webm"},
        {"RIFF\x24\0\0\0AVI LIST"s, "video/avi"},
        {"\0\0\x01\xBA\x44\0\x04\0"s, "video/mpeg"},
        {"ID3\x04\0\0\0\0\0\0"s, "audio/mpeg"},
        {"\xFF\xFB\x90\x64"s, "audio/mpeg"},
        {"\xFF\xF1\x50\x80"s, "audio/aac"},
        {"RIFF\x24\0\0\0WAVEfmt "s, "audio/wav"},
        {"OggS\0\x02\0\0"s, "audio/ogg"},
        {"fLaC\0\0\0\x22"s, "audio/flac"},
        {"\0\0\0 ftypM4A \0\0\0\0"s, "audio/mp4"},
    };
    for (const auto& [bytes, type] : cases) {
        const MediaType* found = mediaTypeOfContent(bytes);
        ASSERT_NE(found, nullptr) << type;
        EXPECT_EQ(found->mimeType, type);
    }
    // What a captive portal, a proxy or a failed service answers with a 200 is no media.
    const std::string notMedia[] = {
        "<!DOCTYPE html><html><head><title>Sign in</title>",
        "<html><body>Please log in</body></html>",
        R"({"error":{"message":"expired"}})",
        "PNG bytes",
        "",
        "\x89PN"s,
        "\0\0\0\030ftyp"s,
        "RIFF\x24\0\0\0JUNK"s,
        "\xFF\xE0"s,
    };
    for (const std::string& bytes : notMedia) {
        EXPECT_EQ(mediaTypeOfContent(bytes), nullptr) << bytes;
    }
}

}  // namespace
}  // namespace tamsel::platform
