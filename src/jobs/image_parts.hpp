#pragma once

// Image items made ready for an upload. Every provider executor turns a job's image items into
// ImagePart values here, so that they all read the same files and data URLs, number the images
// the same way ("img1", "img2", … by position among the image items, a dropped item keeping its
// number) and send the same bytes: JPEG as it is, PNG as it is unless JPEG is preferred, anything
// else re-encoded as JPEG at quality 0.85.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "records/image_part.hpp"
#include "records/openai_requests.hpp"
#include "records/ruck_pack.hpp"
#include "records/tolm.hpp"

namespace tamsel::jobs {

inline constexpr double kImagePartJPEGQuality = 0.85;

struct NormalizedImageData {
    // The bytes given, shared, unless they were re-encoded.
    tolms::SharedBytes data;
    // "image/jpeg", "image/png" or "application/octet-stream".
    std::string mimeType;
    // "jpg", "png" or "bin", without the dot.
    std::string fileExtension;

    friend bool operator==(const NormalizedImageData&, const NormalizedImageData&) = default;
};

// The file a "file:" URL names on this machine: no host or "localhost", and a path that is absolute
// once decoded. Nothing for any other URL or text; other schemes are never fetched.
std::optional<std::filesystem::path> localFilePath(std::string_view url);

// The bytes to upload for image bytes of the given MIME type (compared exactly). Bytes that cannot
// be re-encoded travel unchanged: as "image/png" when labelled so, else as
// "application/octet-stream".
NormalizedImageData normalizedImageData(const tolms::SharedBytes& bytes, std::string_view mimeType, bool preferJPEG);

// One image item, `index` being its 0-based position among the image items: read from the file
// its meta "fileURL" names, else from a "data:" dataRef; nothing when neither gives bytes. A file
// that is one of `packInputs` is not read again: its bytes are those its pack kept.
std::optional<records::ImagePart> makeImagePart(const records::Tolm& item, std::size_t index, bool preferJPEG,
                                                std::span<const records::RuckPack::Input> packInputs = {});

// The image items of the list, in order, without those that cannot be read; items of other kinds
// use up no number.
std::vector<records::ImagePart> imageParts(const std::vector<records::Tolm>& items, bool preferJPEG,
                                           std::span<const records::RuckPack::Input> packInputs = {});

// imageParts with a fixed preference, for the executors that take the conversion as a function;
// the job's pack inputs are copied in (their kept bytes are shared, not copied).
records::ImagePartConversion imagePartConversion(bool preferJPEG,
                                                 std::vector<records::RuckPack::Input> packInputs = {});

}  // namespace tamsel::jobs
