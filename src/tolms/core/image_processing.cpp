/*
 * Resizes, encodes and measures images with libvips. A resize opens the data lazily, converts it
 * to sRGB, computes where the source lands, builds a drawing pipeline and runs it into an RGBA
 * buffer, which encode then turns into the bytes of the wanted format. libvips works on the
 * caller's bytes in place, so they must stay valid until the call returns. Its failures arrive as
 * exceptions, null results or return codes; they are turned into error values here and the shared
 * libvips error buffer is cleared.
 */
#include "tolms/core/image_processing.hpp"

#include <vips/vips8>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <mutex>
#include <new>

#include "platform/logger.hpp"
#include "platform/media/image_utility.hpp"
#include "platform/try.hpp"

namespace tolms {

namespace {

using vips::VError;
using vips::VImage;
using Kind = ImageProcessingError::Kind;

// libvips refuses images wider or higher than this.
constexpr std::int64_t kMaxSide = VIPS_MAX_COORD;

// The static local runs the start-up once, even when several threads arrive together. A failure is
// remembered as well: later calls return false without another attempt.
bool startVips() {
    static const bool started = [] {
        if (VIPS_INIT("tolms") != 0) {
            tamsel::platform::Logger(tamsel::platform::Logger::defaultSubsystem(), "ImageProcessing")
                .error(std::string("libvips did not start: ") + vips_error_buffer());
            vips_error_clear();
            return false;
        }
        // The operation cache would keep every decoded input alive (and hold pointers into
        // callers' buffers) after the call has returned; nothing here profits from it.
        vips_cache_set_max(0);
        return true;
    }();
    return started;
}

// The decoders of the library's seven formats. libvips would also open SVG, PDF and whatever
// ImageMagick reads; input images come from outside, so only these are let through. BMP is
// read by ImageMagick, which is therefore accepted for BMP bytes only.
bool isAcceptedLoader(std::string_view loader, std::string_view data) {
    // These are the type names that vips_foreign_find_load_buffer reports, compared exactly. A
    // loader that libvips adds or renames stays refused until its name is listed here.
    static constexpr std::string_view accepted[] = {
        "VipsForeignLoadJpegBuffer",  "VipsForeignLoadPngBuffer",  "VipsForeignLoadWebpBuffer",
        "VipsForeignLoadNsgifBuffer", "VipsForeignLoadTiffBuffer", "VipsForeignLoadHeifBuffer",
    };
    if (std::find(std::begin(accepted), std::end(accepted), loader) != std::end(accepted)) {
        return true;
    }
    return loader == "VipsForeignLoadMagickBuffer" && data.starts_with("BM");
}

// Opens the first image of the data; its pixels are decoded later, when they are read. A
// truncated file then fails instead of coming out half grey.
[[nodiscard]] std::expected<VImage, ImageProcessingError> openImage(std::string_view data, bool sequential) {
    if (!startVips() || data.empty()) {
        return std::unexpected(Kind::invalidImageData);
    }
    // The loader is found from the bytes themselves and checked before anything is opened, so a
    // refused format never reaches its decoder. Unknown and refused formats give invalidImageData;
    // an accepted one that cannot be opened gives failedToDecodeImage.
    const char* loader = vips_foreign_find_load_buffer(data.data(), data.size());
    if (loader == nullptr || !isAcceptedLoader(loader, data)) {
        vips_error_clear();
        return std::unexpected(Kind::invalidImageData);
    }
    try {
        auto* options = VImage::option()->set("fail_on", VIPS_FAIL_ON_TRUNCATED);
        if (sequential) {
            // Sequential access lets the rows be read once, from top to bottom, without holding
            // the whole decoded image. It suits resize, which runs its pipeline a single time.
            options->set("access", VIPS_ACCESS_SEQUENTIAL);
        }
        return VImage::new_from_buffer(data.data(), data.size(), "", options);
    } catch (const VError&) {
        vips_error_clear();
        return std::unexpected(Kind::failedToDecodeImage);
    }
}

// Maps a 0 to 1 colour component onto 0 to 255 and clamps both ends: 1.7 gives 255. The result is
// not rounded, so 0.5 gives 127.5.
double component(double value) {
    if (!(value > 0.0)) {
        return 0.0;  // NaN included
    }
    return std::min(value, 1.0) * 255.0;
}

// Draws the placed source onto the W × H canvas over the background, as 4-band 8-bit sRGB with
// straight alpha. Sources with alpha are resampled premultiplied, so transparent pixels do not
// bleed their colour into the edges, and composited over the background.
VImage drawCanvas(VImage source, const ImagePlacement& place, std::int64_t canvasWidth, std::int64_t canvasHeight,
                  const Color& background) {
    // These casts rely on resize having limited both sides to kMaxSide.
    const int W = static_cast<int>(canvasWidth);
    const int H = static_cast<int>(canvasHeight);
    const double alpha = component(background.alpha);
    const std::vector<double> straight{component(background.red), component(background.green),
                                       component(background.blue), alpha};

    // The drawn rectangle in top-left coordinates and its part that lies on the canvas.
    const std::int64_t left = place.x;
    // place.y counts from the bottom edge, libvips from the top. On a canvas 100 high, an image 40
    // high at y 10 starts at row 100 - (10 + 40) = 50.
    const std::int64_t top = canvasHeight - (place.y + place.height);
    const std::int64_t visibleLeft = std::max<std::int64_t>(left, 0);
    const std::int64_t visibleTop = std::max<std::int64_t>(top, 0);
    const std::int64_t visibleRight = std::min<std::int64_t>(left + place.width, canvasWidth);
    const std::int64_t visibleBottom = std::min<std::int64_t>(top + place.height, canvasHeight);
    const bool drawsSomething =
        place.width > 0 && place.height > 0 && visibleRight > visibleLeft && visibleBottom > visibleTop;

    // A side can shrink to nothing: fitting 1000 × 1 into 100 × 100 gives a height of 0.1, cut to
    // 0. The result is then the bare background, and the source's pixels are not read at all.
    if (!drawsSomething) {
        // Adding the colour makes the image floating point, so it is rounded first; the cast alone
        // would cut the fraction off.
        return (VImage::black(W, H, VImage::option()->set("bands", 4)) + straight)
            .rint()
            .cast(VIPS_FORMAT_UCHAR)
            .copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
    }

    // Four bands mean RGB with alpha. Anything else takes the opaque path, which adds one band and
    // so needs a three-band source to end up with four.
    const bool hasAlpha = source.bands() == 4;
    VImage drawn = hasAlpha ? source.premultiply() : source;
    if (place.width != source.width() || place.height != source.height()) {
        // The two factors differ for stretch, and slightly for the other modes because drawn sizes
        // are whole numbers: 1000 × 333 drawn as 100 × 33 gives 0.1 and about 0.0991.
        const double hscale = static_cast<double>(place.width) / source.width();
        const double vscale = static_cast<double>(place.height) / source.height();
        drawn = drawn.resize(hscale, VImage::option()->set("vscale", vscale));
        // The resampler rounds its output size; make it exactly the drawn size.
        if (drawn.width() != place.width || drawn.height() != place.height) {
            // Missing columns or rows repeat the nearest edge pixels, so no black line shows at
            // the border.
            drawn = drawn.embed(0, 0, static_cast<int>(place.width), static_cast<int>(place.height),
                                VImage::option()->set("extend", VIPS_EXTEND_COPY));
        }
    }
    // Cuts away what falls outside the canvas, in the drawn image's own coordinates. With left at
    // -50, a drawn width of 200 and a canvas of 100, columns 50 to 149 remain.
    drawn =
        drawn.extract_area(static_cast<int>(visibleLeft - left), static_cast<int>(visibleTop - top),
                           static_cast<int>(visibleRight - visibleLeft), static_cast<int>(visibleBottom - visibleTop));

    if (!hasAlpha) {
        // An opaque source: the canvas shows the background only where the image is not.
        const VImage opaque = drawn.bandjoin_const({255.0});
        return opaque
            .embed(static_cast<int>(visibleLeft), static_cast<int>(visibleTop), W, H,
                   VImage::option()->set("extend", VIPS_EXTEND_BACKGROUND)->set("background", straight))
            .copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
    }

    // Porter-Duff "over" in premultiplied space: result = image + background × (1 − α).
    const VImage placed = drawn.embed(static_cast<int>(visibleLeft), static_cast<int>(visibleTop), W, H,
                                      VImage::option()->set("extend", VIPS_EXTEND_BLACK));
    // The background must be premultiplied like the image before the two are added. Alpha runs to
    // 255 here, hence the division: red 200 at alpha 127.5 becomes 100.
    const std::vector<double> premultiplied{straight[0] * alpha / 255.0, straight[1] * alpha / 255.0,
                                            straight[2] * alpha / 255.0, alpha};
    // Turns the alpha band into the share of background that shows through: 255 gives 0, 102 gives
    // 0.6, and the empty surround gives 1. Multiplying this single band by the four-value vector
    // then yields four bands.
    const VImage uncovered = placed[3].linear(-1.0 / 255.0, 1.0);
    const VImage composed = placed + uncovered * premultiplied;
    // Back to straight alpha, which is what the canvas buffer holds and encode takes.
    return composed.unpremultiply()
        .rint()
        .cast(VIPS_FORMAT_UCHAR)
        .copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
}

// Borrows the canvas memory for copyRows. The buffer must hold rowBytes for each canvas row and
// must not be resized while the sink runs.
struct SinkTarget {
    std::uint8_t* pixels;
    std::size_t rowBytes;
};

// Called by vips_sink_disc with one finished strip after another. Rows are copied singly because
// the region's line spacing may differ from rowBytes. The factor 4 depends on drawCanvas returning
// four 8-bit bands. Returning 0 tells libvips to go on.
int copyRows(VipsRegion* region, VipsRect* area, void* user) {
    auto* target = static_cast<SinkTarget*>(user);
    for (int row = 0; row < area->height; ++row) {
        const auto* from = VIPS_REGION_ADDR(region, area->left, area->top + row);
        std::memcpy(target->pixels + static_cast<std::size_t>(area->top + row) * target->rowBytes +
                        static_cast<std::size_t>(area->left) * 4,
                    from, static_cast<std::size_t>(area->width) * 4);
    }
    return 0;
}

// The suffix selects the libvips saver. An empty quality means that encode sets no Q for the
// format and ignores the caller's value.
struct SaverChoice {
    const char* suffix;
    std::optional<int> quality;
};

SaverChoice saverFor(ImageFormat format) {
    switch (format) {
        case ImageFormat::jpeg:
            return {".jpg", 90};
        case ImageFormat::png:
            return {".png", std::nullopt};
        case ImageFormat::webp:
            return {".webp", 90};
        case ImageFormat::gif:
            return {".gif", std::nullopt};
        case ImageFormat::tiff:
            return {".tif", std::nullopt};
        case ImageFormat::heic:
            return {".heic", std::nullopt};
        case ImageFormat::bmp:
            return {".bmp", std::nullopt};
    }
    return {"", std::nullopt};
}

}  // namespace

// The one kind with a payload: the name goes into message(). The functions here build their own
// errors from a bare Kind.
ImageProcessingError ImageProcessingError::unsupportedFormat(std::string formatName) {
    ImageProcessingError error(Kind::unsupportedFormat);
    error.formatName_ = std::move(formatName);
    return error;
}

std::string ImageProcessingError::message() const {
    switch (kind_) {
        case Kind::unsupportedFormat:
            return "Unsupported image format: " + formatName_;
        case Kind::invalidImageData:
            return "Invalid image data";
        case Kind::failedToDecodeImage:
            return "Failed to decode image";
        case Kind::failedToCreateContext:
            return "Failed to create graphics context";
        case Kind::failedToCreateImage:
            return "Failed to create resized image";
        case Kind::failedToCreateEncoder:
            return "Failed to create image encoder";
        case Kind::failedToEncodeImage:
            return "Failed to encode image";
    }
    return {};
}

// Gives the drawn size and its centred position, which may reach past the target. Stretch takes
// the target as it is; fit keeps the whole source visible; the remaining mode covers the whole
// target. Placing 400 × 200 in 100 × 100, fit scales by 0.25 to 100 × 50 at (0, 25), and covering
// scales by 0.5 to 200 × 100 at (-50, 0).
std::optional<ImagePlacement> ImageProcessing::placement(std::int64_t sourceWidth, std::int64_t sourceHeight,
                                                         std::int64_t targetWidth, std::int64_t targetHeight,
                                                         ScaleMode scaleMode) {
    if (scaleMode == ScaleMode::stretch) {
        return ImagePlacement{0, 0, targetWidth, targetHeight};
    }
    const double w = static_cast<double>(sourceWidth);
    const double h = static_cast<double>(sourceHeight);
    const double W = static_cast<double>(targetWidth);
    const double H = static_cast<double>(targetHeight);
    // True when width is the tighter side relative to the source's shape. Fit follows the tighter
    // side, covering follows the other one.
    const bool targetIsNarrower = W / H < w / h;
    double scale = 0.0;
    if (scaleMode == ScaleMode::fit) {
        scale = targetIsNarrower ? W / w : H / h;
    } else {
        scale = targetIsNarrower ? H / h : W / w;
    }
    const double drawnWidth = std::trunc(scale * w);
    const double drawnHeight = std::trunc(scale * h);
    // Only now may they become integers: NaN, infinities and sizes past what can be drawn would
    // make the conversion undefined.
    const auto inRange = [](double value) { return value >= 0.0 && value <= static_cast<double>(kMaxSide); };
    // NaN fails both comparisons, so a 0 × 0 source ends here too.
    if (!inRange(drawnWidth) || !inRange(drawnHeight)) {
        return std::nullopt;
    }
    ImagePlacement place;
    place.width = static_cast<std::int64_t>(drawnWidth);
    place.height = static_cast<std::int64_t>(drawnHeight);
    // Negative when the drawn image is wider than the target; drawCanvas crops the overhang.
    place.x = (targetWidth - place.width) / 2;
    place.y = (targetHeight - place.height) / 2;
    return place;
}

std::expected<Bytes, ImageProcessingError> ImageProcessing::resize(std::string_view data, std::int64_t targetWidth,
                                                                   std::int64_t targetHeight, ImageFormat format,
                                                                   ScaleMode scaleMode, Color background,
                                                                   std::optional<int> quality) {
    auto opened = TAMSEL_TRY(openImage(data, /*sequential=*/true));
    // Checked after the data, so unreadable input is reported first even when the size is also
    // wrong. The limits must hold before the int casts and the row arithmetic further down.
    if (targetWidth < 1 || targetHeight < 1 || targetWidth > kMaxSide || targetHeight > kMaxSide) {
        return std::unexpected(Kind::failedToCreateContext);
    }

    VImage source;
    try {
        source = tamsel::platform::ImageUtility::toSrgb(opened);
    } catch (const VError&) {
        vips_error_clear();
        return std::unexpected(Kind::failedToCreateContext);
    }

    const auto place = placement(source.width(), source.height(), targetWidth, targetHeight, scaleMode);
    if (!place) {
        return std::unexpected(Kind::failedToCreateImage);
    }

    RgbaImage canvas;
    canvas.width = targetWidth;
    canvas.height = targetHeight;
    const std::size_t rowBytes = static_cast<std::size_t>(targetWidth) * 4;
    // Dividing avoids the overflow it tests for. It matters where size_t has 32 bits: 40000 ×
    // 40000 pixels need 6.4 billion bytes.
    if (static_cast<std::size_t>(targetHeight) > std::numeric_limits<std::size_t>::max() / rowBytes) {
        return std::unexpected(Kind::failedToCreateContext);
    }
    // The whole canvas is held in memory, 400 MB for 10000 × 10000. Running out of memory and
    // exceeding the container's maximum size both become an error value instead of an exception.
    try {
        canvas.pixels.resize(rowBytes * static_cast<std::size_t>(targetHeight));
    } catch (const std::bad_alloc&) {
        return std::unexpected(Kind::failedToCreateContext);
    } catch (const std::length_error&) {
        return std::unexpected(Kind::failedToCreateContext);
    }

    VImage drawn;
    try {
        // This only sets the pipeline up; an exception here means an operation was rejected, not
        // that pixels were bad.
        drawn = drawCanvas(source, *place, targetWidth, targetHeight, background);
    } catch (const VError&) {
        vips_error_clear();
        return std::unexpected(Kind::failedToCreateImage);
    }
    // Running the pipeline is where the source's pixels are decoded.
    SinkTarget target{canvas.pixels.data(), rowBytes};
    // A C function, so failure comes back as a nonzero result and not as VError. A truncated
    // source shows up at this point. canvas and target must both outlive the call.
    if (vips_sink_disc(drawn.get_image(), copyRows, &target) != 0) {
        vips_error_clear();
        return std::unexpected(Kind::failedToDecodeImage);
    }
    return encode(canvas, format, quality);
}

std::expected<Bytes, ImageProcessingError> ImageProcessing::encode(const RgbaImage& image, ImageFormat format,
                                                                   std::optional<int> quality) {
    if (!startVips()) {
        return std::unexpected(Kind::failedToCreateEncoder);
    }
    const SaverChoice saver = saverFor(format);
    // Asks whether this libvips build can write the format at all. It comes before the pixel
    // checks, so a missing saver is reported ahead of a malformed image.
    if (vips_foreign_find_save_buffer(saver.suffix) == nullptr) {
        vips_error_clear();
        return std::unexpected(Kind::failedToCreateEncoder);
    }
    // The buffer must hold exactly width × height × 4 bytes, tested by division so that nothing
    // overflows. For 10 × 2, 80 bytes pass; 90 also divide down to 2 rows but leave a remainder of
    // 10 and are refused. The width test comes first and keeps the divisor above zero.
    if (image.width < 1 || image.height < 1 || image.width > kMaxSide || image.height > kMaxSide ||
        image.pixels.size() / 4 / static_cast<std::size_t>(image.width) != static_cast<std::size_t>(image.height) ||
        image.pixels.size() % (4 * static_cast<std::size_t>(image.width)) != 0) {
        return std::unexpected(Kind::failedToEncodeImage);
    }
    try {
        // libvips reads these pixels in place, without a copy, so image must stay unchanged until
        // write_to_buffer has finished.
        VImage picture = VImage::new_from_memory(const_cast<std::uint8_t*>(image.pixels.data()), image.pixels.size(),
                                                 static_cast<int>(image.width), static_cast<int>(image.height), 4,
                                                 VIPS_FORMAT_UCHAR);
        // Raw memory carries no colour space; this tags the picture as sRGB and leaves the pixel
        // values alone.
        picture = picture.copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
        auto* options = VImage::option();
        if (format == ImageFormat::jpeg) {
            // What the picture looks like over black, as decoders show a JPEG with no alpha.
            picture = picture.flatten(VImage::option()->set("background", std::vector<double>{0.0}));
        }
        // Only formats with a default quality get Q. The caller's value is clamped, so 0 becomes 1
        // and 250 becomes 100; without one the default applies.
        if (saver.quality) {
            options->set("Q", quality ? std::clamp(*quality, 1, 100) : *saver.quality);
        }
        void* buffer = nullptr;
        std::size_t length = 0;
        // Runs the encoder and hands over a buffer that this function must release with g_free,
        // once its bytes are in encoded.
        picture.write_to_buffer(saver.suffix, &buffer, &length, options);
        Bytes encoded(static_cast<const char*>(buffer), length);
        g_free(buffer);
        return encoded;
    } catch (const VError&) {
        vips_error_clear();
        return std::unexpected(Kind::failedToEncodeImage);
    }
}

// Needs only the header and asks for no pixels, so a damaged file may pass here and still fail in
// resize.
std::expected<Dimensions, ImageProcessingError> ImageProcessing::dimensions(std::string_view data) {
    auto opened = TAMSEL_TRY(openImage(data, /*sequential=*/false));
    return Dimensions{opened.width(), opened.height()};
}

}  // namespace tolms
