#include "records/preprocessing.hpp"

#include <fmt/format.h>

#include "platform/try.hpp"

namespace tamsel::records {

using platform::JsonError;
using platform::JsonValue;

std::string_view displayName(PreprocessingBackgroundMode mode) {
    switch (mode) {
        case PreprocessingBackgroundMode::transparent:
            return "Transparent";
        case PreprocessingBackgroundMode::black:
            return "Black";
        case PreprocessingBackgroundMode::white:
            return "White";
    }
    return {};
}

namespace {

constexpr std::string_view kTransfigure = "imageTransfigure";
constexpr std::string_view kNormalize = "imageNormalize";

}  // namespace

std::expected<PreprocessingStage, JsonError> readPreprocessingStage(const JsonValue& value) {
    const auto object = TAMSEL_TRY(value.object());
    // A null member counts as present here: the case is named by the key, and its value must then
    // be an object.
    const bool transfigure = object.json().contains(kTransfigure);
    const bool normalize = object.json().contains(kNormalize);
    if (transfigure == normalize) {
        return std::unexpected(value.invalid(std::string(kInvalidStageKeys)));
    }
    const std::string_view key = transfigure ? kTransfigure : kNormalize;
    const JsonValue member(object.json().at(std::string(key)),
                           value.path().empty() ? std::string(key) : value.path() + "." + std::string(key));
    TAMSEL_TRY(member.object());
    return transfigure ? PreprocessingStage::imageTransfigure : PreprocessingStage::imageNormalize;
}

nlohmann::ordered_json preprocessingStageJson(PreprocessingStage stage) {
    nlohmann::ordered_json json = nlohmann::ordered_json::object();
    json[std::string(stage == PreprocessingStage::imageTransfigure ? kTransfigure : kNormalize)] =
        nlohmann::ordered_json::object();
    return json;
}

std::string preprocessingNumberText(double value) {
    // fmt's default formatting ignores the C locale, unlike printf.
    std::string text = fmt::format("{:.6f}", value);
    if (text.find('.') != std::string::npos) {
        while (!text.empty() && text.back() == '0') {
            text.pop_back();
        }
        if (!text.empty() && text.back() == '.') {
            text.pop_back();
        }
    }
    return text.empty() ? "0" : text;
}

}  // namespace tamsel::records
