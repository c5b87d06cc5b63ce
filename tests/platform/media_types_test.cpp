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

}  // namespace
}  // namespace tamsel::platform
