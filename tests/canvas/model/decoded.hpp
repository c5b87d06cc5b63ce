#pragma once

#include <nlohmann/json.hpp>

#include <expected>

#include "canvas/model/shape_decoding.hpp"
#include "platform/json.hpp"
#include "platform/json_fields.hpp"
#include "platform/json_view.hpp"

namespace tamsel::canvas {

// One record read by its table from a parsed document, as the selection message is read.
template <class Record>
std::expected<Record, platform::JsonError> decoded(const nlohmann::json& value) {
    return platform::readJson<Record>(
        platform::DocumentView(platform::DocumentNode(value), platform::JsonPlace::top("")));
}

}  // namespace tamsel::canvas
