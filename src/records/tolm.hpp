#pragma once

// A media item as the generation side sees it: a text, image, video, audio clip, shape or
// composite, taken from the canvas selection as an input or produced by a job as an output.
// A plain value, identified by `id`.

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/json_record.hpp"
#include "platform/uuid.hpp"
#include "records/record_json.hpp"
#include "records/ruck.hpp"

namespace tamsel::records {

struct Tolm {
    enum class Kind { text, image, video, audio, shape, composite };

    Uuid id;
    Kind kind = Kind::text;
    // The text itself for a text item, the shape id for a canvas shape, otherwise a URL as text:
    // a data URL for generated media, the source URL for items taken from the canvas.
    std::string dataRef;
    // The job that produced the item, where the producer records it.
    std::optional<Uuid> createdBy;
    Timestamp createdAt;
    // Free attributes; every value is text, numbers included. A missing key means "unknown".
    StringMap meta;

    // "Tolm (image E621E1F8-C36C-495A-93FC-0C247A3E6E5F)", for log lines.
    std::string description() const;

    // The items this one was made from: the inputs of the job named by `createdBy`, in that job's
    // input order, leaving out ids that `tolmsByID` does not hold.
    std::vector<Tolm> sourceTolms(const std::unordered_map<Uuid, Tolm>& tolmsByID,
                                  const std::unordered_map<Uuid, Ruck>& rucksByID) const;

    friend bool operator==(const Tolm&, const Tolm&) = default;
};

// Dates as ISO 8601 with whole seconds (a fraction is dropped).
constexpr auto jsonFields(std::type_identity<Tolm>) {
    using platform::field;
    return std::tuple{field("id", &Tolm::id),
                      field("kind", &Tolm::kind),
                      field("dataRef", &Tolm::dataRef),
                      field("createdBy", &Tolm::createdBy),
                      field("createdAt", &Tolm::createdAt),
                      field("meta", &Tolm::meta)};
}

constexpr auto enumCases(Tolm::Kind) {
    return std::array{
        std::pair{Tolm::Kind::text, std::string_view("text")},
        std::pair{Tolm::Kind::image, std::string_view("image")},
        std::pair{Tolm::Kind::video, std::string_view("video")},
        std::pair{Tolm::Kind::audio, std::string_view("audio")},
        std::pair{Tolm::Kind::shape, std::string_view("shape")},
        std::pair{Tolm::Kind::composite, std::string_view("composite")},
    };
}

}  // namespace tamsel::records
