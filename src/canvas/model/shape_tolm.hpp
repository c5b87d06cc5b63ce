#pragma once

// Selected canvas shapes as media items (generation inputs, exports, clipboard copies), and input
// files saved in a job folder as items with inline data again.

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "canvas/model/shape.hpp"
#include "records/ruck_pack.hpp"
#include "records/tolm.hpp"

namespace tamsel::canvas {

// Fixed-point text with `fractionDigits` digits, trailing zeros and a trailing "." removed:
// 1920 → "1920", 0.5 → "0.5", 2.0000004 → "2", 1/3 → "0.333333". Never locale-dependent.
std::string formatMetadataNumber(double value, int fractionDigits = 6);

// The text a text, note, geo or arrow shape carries: its plain text, else the plain text of its
// rich text; absent when empty and for every other kind of shape.
std::optional<std::string> textContent(const TldrawShape& shape);

// The shape's geometry, sizes, asset and file facts as item metadata.
records::StringMap tolmMetadata(const TldrawShape& shape);

// A new item for the shape, made now. Needs nothing but the shape.
records::Tolm makeTolm(const TldrawShape& shape);
// A new item for each shape, in the shapes' order.
std::vector<records::Tolm> makeTolms(std::span<const TldrawShape> shapes);

// One input file of a job folder, as the job folder lists it.
struct PackInputFile {
    std::filesystem::path file;
    std::string kind;  // "text", or a media kind such as "image", "video", "audio"
    std::string shapeId;
    std::optional<std::string> assetId;
    std::optional<std::string> assetFilename;
};

// An item whose data is inline: the file's text, or its bytes as a base64 data URL. An unreadable
// file (for a text input also one that is not UTF-8) gives an empty data reference. The MIME types
// of images and audio, and every "mime" key, come from the application's extension table.
records::Tolm makeTolm(const PackInputFile& input);
records::Tolm makeTolm(const records::RuckPack::Input& input);

}  // namespace tamsel::canvas
