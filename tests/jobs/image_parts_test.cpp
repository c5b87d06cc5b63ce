/*
 * Tests how a job's image items become image parts: the bytes come from a file, a data URL or a
 * pack that has already read them, are re-encoded as JPEG where needed, and get a tag, a file name
 * and a MIME type. The imageParts tests cover each of these sources, and the last test gives
 * labelled bytes straight to normalizedImageData. The pictures are generated by the helpers, so no
 * image files are needed beside the test.
 */
#include "jobs/image_parts.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/atomic_file.hpp"
#include "platform/base64.hpp"
#include "platform/data_url.hpp"
#include "platform/percent_encoding.hpp"
#include "support/temp_dir.hpp"
#include "support/test_image.hpp"
#include "tolms/core/image_processing.hpp"

namespace tamsel::jobs {
namespace {

using records::ImagePart;
using records::Tolm;
using tamsel::testing::pngBytes;

// A 3 × 2 picture in a format other than PNG (PNG pictures come from pngBytes).
std::string encodedPicture(tolms::ImageFormat format) {
    // RGBA takes four bytes a pixel, so the buffer holds 3 * 2 * 4 = 24 bytes, each set to 200.
    tolms::RgbaImage image{.width = 3, .height = 2, .pixels = std::vector<std::uint8_t>(3 * 2 * 4, 200)};
    auto encoded = tolms::ImageProcessing::encode(image, format);
    // EXPECT does not stop the test: a failed encoding is reported, and the caller goes on with an
    // empty string.
    EXPECT_TRUE(encoded.has_value());
    return encoded.value_or("");
}

// Looks only at the two bytes FF D8 that open a JPEG, which is enough to tell it from the PNG
// input.
bool isJPEG(std::string_view data) {
    return data.starts_with("\xFF\xD8");
}

// With an empty dataRef the file is the only source, so an unreadable file then leaves the item
// without any bytes.
Tolm image(std::string dataRef, std::optional<std::string> fileURL = std::nullopt) {
    Tolm item;
    item.kind = Tolm::Kind::image;
    item.dataRef = std::move(dataRef);
    if (fileURL) item.meta["fileURL"] = *fileURL;
    return item;
}

// The path is percent-encoded because a folder name may hold characters, such as blanks, that
// cannot stand in a URL.
std::string fileURL(const std::filesystem::path& file) {
    return "file://" + platform::percentEncodePath(file.string());
}

TEST(ImageParts, DataURLsAreDecodedNumberedAndNormalised) {
    const std::string png = pngBytes(3, 2);
    const std::string webp = encodedPicture(tolms::ImageFormat::webp);
    Tolm text;
    text.kind = Tolm::Kind::text;
    text.dataRef = "a prompt";
    // After the text come four images, numbered 1 to 4. The second is not valid base64 and the
    // fourth is empty, so parts img1 and img3 remain. The third names neither a type nor base64
    // and still has to come out as PNG.
    const std::vector<Tolm> items = {
        text,
        image(platform::makeDataURL("image/webp", webp)),
        image("data:image/png;base64,not base64!"),
        image("data:," + platform::base64Encode(std::string_view(png))),
        image("data:image/png;base64,"),
    };
    const std::vector<ImagePart> parts = imageParts(items, false);
    ASSERT_EQ(parts.size(), 2u);
    // Items of other kinds use up no number; an unreadable image keeps its number.
    EXPECT_EQ(parts[0].tag, "img1");
    EXPECT_EQ(parts[0].filename, "img_1.jpg");
    EXPECT_EQ(parts[0].mimeType, "image/jpeg");
    EXPECT_TRUE(isJPEG(parts[0].data));
    // A PNG keeps its bytes here because JPEG is not preferred, while the WebP above had to be
    // re-encoded.
    EXPECT_EQ(parts[1], (ImagePart{"img3", "img_3.png", "image/png", png}));
}

TEST(ImageParts, FilesAreReadFirstAndNamedAfterThemselves) {
    const testing::TempDir folder;
    const std::string png = pngBytes(3, 2);
    const std::string jpeg = encodedPicture(tolms::ImageFormat::jpeg);
    // The name says heic but the bytes are PNG. The part keeps the stem and takes the extension of
    // its final format, which gives photo.jpg.
    const auto heic = folder.writeFile("photo.heic", png);
    const auto scan = folder.writeFile("scan.jpeg", jpeg);
    const auto pngFile = folder.writeFile("drawing.png", png);
    const std::string fallback = platform::makeDataURL("image/png", png);

    // The fourth image has neither a readable file nor a data URL and is dropped, but it uses up
    // its number, so the last part is img5.
    const std::vector<ImagePart> parts = imageParts(
        {image("", fileURL(heic)), image("", fileURL(scan)), image(fallback, fileURL(folder / "missing.png")),
         image("", fileURL(folder / "gone.png")), image("", fileURL(pngFile))},
        true);
    ASSERT_EQ(parts.size(), 4u);
    EXPECT_EQ(parts[0].filename, "photo.jpg");
    EXPECT_EQ(parts[0].mimeType, "image/jpeg");
    EXPECT_TRUE(isJPEG(parts[0].data));
    // JPEG bytes pass unchanged even when JPEG is preferred; only the extension is normalised from
    // jpeg to jpg.
    EXPECT_EQ(parts[1], (ImagePart{"img2", "scan.jpg", "image/jpeg", jpeg}));
    // A file that cannot be read falls back to the data URL.
    EXPECT_EQ(parts[2].tag, "img3");
    // Once the data URL is used, the name comes from the number and not from the missing file.
    EXPECT_EQ(parts[2].filename, "img_3.jpg");
    // PNG travels as JPEG when JPEG is preferred.
    EXPECT_EQ(parts[3].tag, "img5");
    EXPECT_EQ(parts[3].filename, "drawing.jpg");
    EXPECT_TRUE(isJPEG(parts[3].data));
}

TEST(ImageParts, AJobsInputFilesGiveTheBytesTheirPackRead) {
    const testing::TempDir workspace;
    const std::string png = pngBytes(3, 2);
    records::Ruck ruck;
    ruck.interactionId = platform::Uuid::random();
    Tolm picture = image(platform::makeDataURL("image/png", png));
    picture.meta["mime"] = "image/png";
    const std::vector<Tolm> items{picture};
    const auto pack = records::RuckPack::build(ruck, items, workspace.path(), {});
    ASSERT_TRUE(pack.has_value()) << pack.error().message();
    const std::vector<Tolm> inputs = records::RuckPack::inputTolms(pack->inputs);
    // The file changes once the pack has read it.
    (void)platform::writeFileAtomically(pack->inputs[0].file, pngBytes(5, 5));

    const std::vector<ImagePart> parts = imageParts(inputs, false, pack->inputs);
    ASSERT_EQ(parts.size(), 1u);
    // The 3 × 2 picture, not the 5 × 5 one now in the file, shows that the bytes come from the
    // pack, while the name still follows the stem of the pack's file.
    EXPECT_EQ(parts[0], (ImagePart{"img1", pack->inputs[0].file.stem().string() + ".png", "image/png", png}));
    EXPECT_EQ(parts[0].data.shared(), pack->inputs[0].content.bytes) << "shared, not copied";
    // Items that are no input of the pack are read from their files.
    EXPECT_EQ(imageParts(inputs, false).at(0).data, pngBytes(5, 5));
}

TEST(NormalizedImageData, ReencodesOnlyWhatItMustAndKeepsWhatItCannot) {
    const tolms::SharedBytes png = pngBytes(3, 2);
    // The length is given because the text holds a NUL, at which a plain literal would end: 13 + 1
    // + 7 = 21 bytes.
    const tolms::SharedBytes garbage = std::string("not an image \0 at all", 21);
    struct Case {
        const char* name;
        tolms::SharedBytes bytes;
        const char* mimeType;
        bool preferJPEG;
        const char* expectedType;
        const char* expectedExtension;
        bool unchanged;
    };
    // A JPEG label passes its bytes on even if they are no picture. A PNG label must be spelled
    // exactly: IMAGE/PNG counts as another type and leads to re-encoding. Bytes that cannot be
    // decoded are kept rather than dropped, under their PNG label, or as application/octet-stream
    // with the extension bin when the label was image/gif.
    const std::vector<Case> cases = {
        {"jpeg label passes", garbage, "image/jpeg", true, "image/jpeg", "jpg", true},
        {"png passes", png, "image/png", false, "image/png", "png", true},
        {"png preferred as jpeg", png, "image/png", true, "image/jpeg", "jpg", false},
        {"other type re-encoded", png, "image/gif", false, "image/jpeg", "jpg", false},
        {"label compared exactly", png, "IMAGE/PNG", false, "image/jpeg", "jpg", false},
        {"undecodable png stays", garbage, "image/png", true, "image/png", "png", true},
        {"undecodable gif is bytes", garbage, "image/gif", false, "application/octet-stream", "bin", true},
    };
    for (const Case& c : cases) {
        const NormalizedImageData result = normalizedImageData(c.bytes, c.mimeType, c.preferJPEG);
        EXPECT_EQ(result.mimeType, c.expectedType) << c.name;
        EXPECT_EQ(result.fileExtension, c.expectedExtension) << c.name;
        if (c.unchanged) {
            EXPECT_EQ(result.data.shared(), c.bytes.shared()) << c.name << ": shared, not copied";
        } else {
            EXPECT_TRUE(isJPEG(result.data)) << c.name;
        }
    }
}

}  // namespace
}  // namespace tamsel::jobs
