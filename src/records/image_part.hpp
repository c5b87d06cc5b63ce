#pragma once

// One image made ready for an upload: its bytes, their MIME type ("image/jpeg", "image/png" or
// "application/octet-stream"), a file name whose extension fits the bytes, and a tag naming its
// position among the job's image items ("img1", "img2", …).

#include <cstddef>
#include <string>
#include <vector>

namespace tamsel::records {

struct ImagePart {
    std::string tag;
    std::string filename;
    std::string mimeType;
    std::vector<std::byte> data;

    friend bool operator==(const ImagePart&, const ImagePart&) = default;
};

}  // namespace tamsel::records
