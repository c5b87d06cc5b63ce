// The replay log's line decoders, over the text of one line. Each record kind that decodes the
// line also encodes, and its encoding decodes to a record with the same encoding.

#include <expected>
#include <string>

#include "fuzz_support.hpp"
#include "platform/json.hpp"
#include "platform/json_fields.hpp"
#include "replay/change_entries.hpp"
#include "replay/chunks.hpp"
#include "replay/session_info.hpp"

using namespace tamsel;

namespace {

// Records that hold arbitrary values may refuse to encode; the others always encode.
template <class T>
std::expected<nlohmann::ordered_json, platform::JsonError> encode(const T& record) {
    return replay::entryJson(record);
}

template <class T>
void roundTrip(const nlohmann::json& document) {
    const auto record = platform::readJson<T>(platform::JsonValue(document));
    if (!record) {
        fuzz::check(!record.error().message().empty(), "a refusal without a message");
        return;
    }
    const auto json = encode(*record);
    fuzz::check(json.has_value(), "a decoded record does not encode");
    const auto text = platform::writeJson(*json);
    fuzz::check(text.has_value(), "an encoded record is not writable");
    const auto reread = platform::parseJson(*text);
    fuzz::check(reread.has_value(), "an encoded record is not JSON");
    const auto again = platform::readJson<T>(platform::JsonValue(*reread));
    fuzz::check(again.has_value(), "an encoded record does not decode");
    fuzz::check(platform::writeJson(*encode(*again)) == text, "an encoded record decodes to another");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto document = platform::parseJson(fuzz::text(data, size));
    if (!document) return 0;
    roundTrip<replay::CanvasChangeEntry>(*document);
    roundTrip<replay::PageChangeEntry>(*document);
    roundTrip<replay::SelectionChangeEntry>(*document);
    roundTrip<replay::CameraChunkV1>(*document);
    roundTrip<replay::ShapeMotionChunkV1>(*document);
    roundTrip<replay::CanvasReplaySessionInfo>(*document);
    return 0;
}
