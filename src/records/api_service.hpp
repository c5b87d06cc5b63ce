#pragma once

// The six services a generation can be started with: four provider services reached over the
// network (they need a key and make jobs of mode `api`) and two computed on the machine.

#include <array>
#include <string_view>
#include <utility>

#include "records/record_json.hpp"
#include "records/ruck.hpp"

namespace tamsel::records {

enum class APIService { openAI, runway, gemini, waveSpeed, screenshot, compose };

constexpr auto enumCases(APIService) {
    return std::array{
        std::pair{APIService::openAI, std::string_view("openAI")},
        std::pair{APIService::runway, std::string_view("runway")},
        std::pair{APIService::gemini, std::string_view("gemini")},
        std::pair{APIService::waveSpeed, std::string_view("waveSpeed")},
        std::pair{APIService::screenshot, std::string_view("screenshot")},
        std::pair{APIService::compose, std::string_view("compose")},
    };
}

// "OpenAI", "Runway", "Gemini", "WaveSpeed", "Screenshot", "Compose".
std::string_view displayName(APIService service);
// The same name for the provider of that name: the two enums share display names.
std::string_view displayName(Ruck::Provider provider);

// True for the four services that call an outside provider and need a credential.
bool isProviderService(APIService service);

// The job provider of the same name. The two enums list screenshot and compose in opposite
// orders, so the mapping goes by name, never by position.
Ruck::Provider ruckProvider(APIService service);
Ruck::Mode ruckMode(APIService service);

}  // namespace tamsel::records
