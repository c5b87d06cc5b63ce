#pragma once

// A generation job: which service runs it, what it must produce, which media items it takes, its
// parameters and the selection it was started from. A plain value, identified by `id`; progress
// never flows back into it (it travels in status events, results and the job folder's manifest).

#include <array>
#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/json_record.hpp"
#include "platform/uuid.hpp"
#include "records/record_json.hpp"
#include "records/selection_geometry.hpp"

namespace tamsel::records {

using platform::Uuid;
using Timestamp = std::chrono::system_clock::time_point;

struct Ruck {
    enum class Mode { api, local };
    enum class Provider { openAI, runway, gemini, waveSpeed, compose, screenshot };
    // No shape case: a job never produces a shape.
    enum class OutputKind { text, image, video, audio, composite };
    enum class State { pending, running, success, failed };

    Uuid id;
    std::optional<Uuid> interactionId;
    Mode mode = Mode::api;
    Provider provider = Provider::openAI;
    OutputKind outputKind = OutputKind::text;
    std::vector<Uuid> inputTolmIDs;
    std::vector<Uuid> outputTolmIDs;
    // A JSON object as text, e.g. {"forceDualImage":true,"forceTripleImage":false}.
    std::string parametersJSON;
    State state = State::pending;
    std::optional<Timestamp> startedAt;
    std::optional<Timestamp> finishedAt;
    std::optional<records::SelectionGeometry> selectionGeometry;
    // The resolution the toolbar showed when the person asked for the job (true: high), which the
    // job keeps whenever it runs; nothing for a job asked for elsewhere, which reads the setting
    // as it runs. Not part of the stored form.
    std::optional<bool> highFidelity;

    friend bool operator==(const Ruck&, const Ruck&) = default;
};

// Dates as ISO 8601 with whole seconds (a fraction is dropped).
constexpr auto jsonFields(std::type_identity<Ruck>) {
    using platform::field;
    return std::tuple{field("id", &Ruck::id),
                      field("interactionId", &Ruck::interactionId),
                      field("mode", &Ruck::mode),
                      field("provider", &Ruck::provider),
                      field("outputKind", &Ruck::outputKind),
                      field("inputTolmIDs", &Ruck::inputTolmIDs),
                      field("outputTolmIDs", &Ruck::outputTolmIDs),
                      field("parametersJSON", &Ruck::parametersJSON),
                      field("state", &Ruck::state),
                      field("startedAt", &Ruck::startedAt),
                      field("finishedAt", &Ruck::finishedAt),
                      field("selectionGeometry", &Ruck::selectionGeometry)};
}

constexpr auto enumCases(Ruck::Mode) {
    return std::array{
        std::pair{Ruck::Mode::api, std::string_view("api")},
        std::pair{Ruck::Mode::local, std::string_view("local")},
    };
}

constexpr auto enumCases(Ruck::Provider) {
    return std::array{
        std::pair{Ruck::Provider::openAI, std::string_view("openAI")},
        std::pair{Ruck::Provider::runway, std::string_view("runway")},
        std::pair{Ruck::Provider::gemini, std::string_view("gemini")},
        std::pair{Ruck::Provider::waveSpeed, std::string_view("waveSpeed")},
        std::pair{Ruck::Provider::compose, std::string_view("compose")},
        std::pair{Ruck::Provider::screenshot, std::string_view("screenshot")},
    };
}

constexpr auto enumCases(Ruck::OutputKind) {
    return std::array{
        std::pair{Ruck::OutputKind::text, std::string_view("text")},
        std::pair{Ruck::OutputKind::image, std::string_view("image")},
        std::pair{Ruck::OutputKind::video, std::string_view("video")},
        std::pair{Ruck::OutputKind::audio, std::string_view("audio")},
        std::pair{Ruck::OutputKind::composite, std::string_view("composite")},
    };
}

constexpr auto enumCases(Ruck::State) {
    return std::array{
        std::pair{Ruck::State::pending, std::string_view("pending")},
        std::pair{Ruck::State::running, std::string_view("running")},
        std::pair{Ruck::State::success, std::string_view("success")},
        std::pair{Ruck::State::failed, std::string_view("failed")},
    };
}

}  // namespace tamsel::records
