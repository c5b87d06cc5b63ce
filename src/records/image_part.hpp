#pragma once

// One image made ready for an upload: its bytes, their MIME type ("image/jpeg", "image/png" or
// "application/octet-stream"), a file name whose extension fits the bytes, and a tag naming its
// position among the job's image items ("img1", "img2", …).

#include <string>

#include "tolms/core/shared_bytes.hpp"

namespace tamsel::records {

struct ImagePart {
    std::string tag;
    std::string filename;
    std::string mimeType;
    // Shared with the job's pack when the image travels as it was read, and with the request that
    // carries it.
    tolms::SharedBytes data;

    friend bool operator==(const ImagePart&, const ImagePart&) = default;
};

}  // namespace tamsel::records
