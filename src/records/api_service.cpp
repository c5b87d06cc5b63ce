#include "records/api_service.hpp"

namespace tamsel::records {

std::string_view displayName(APIService service) {
    switch (service) {
        case APIService::openAI:
            return "OpenAI";
        case APIService::runway:
            return "Runway";
        case APIService::gemini:
            return "Gemini";
        case APIService::waveSpeed:
            return "WaveSpeed";
        case APIService::screenshot:
            return "Screenshot";
        case APIService::compose:
            return "Compose";
    }
    return {};
}

std::string_view displayName(Ruck::Provider provider) {
    switch (provider) {
        case Ruck::Provider::openAI:
            return displayName(APIService::openAI);
        case Ruck::Provider::runway:
            return displayName(APIService::runway);
        case Ruck::Provider::gemini:
            return displayName(APIService::gemini);
        case Ruck::Provider::waveSpeed:
            return displayName(APIService::waveSpeed);
        case Ruck::Provider::compose:
            return displayName(APIService::compose);
        case Ruck::Provider::screenshot:
            return displayName(APIService::screenshot);
    }
    return {};
}

bool isProviderService(APIService service) {
    switch (service) {
        case APIService::openAI:
        case APIService::runway:
        case APIService::gemini:
        case APIService::waveSpeed:
            return true;
        case APIService::screenshot:
        case APIService::compose:
            return false;
    }
    return false;
}

Ruck::Provider ruckProvider(APIService service) {
    switch (service) {
        case APIService::openAI:
            return Ruck::Provider::openAI;
        case APIService::runway:
            return Ruck::Provider::runway;
        case APIService::gemini:
            return Ruck::Provider::gemini;
        case APIService::waveSpeed:
            return Ruck::Provider::waveSpeed;
        case APIService::screenshot:
            return Ruck::Provider::screenshot;
        case APIService::compose:
            return Ruck::Provider::compose;
    }
    return Ruck::Provider::openAI;
}

Ruck::Mode ruckMode(APIService service) {
    return isProviderService(service) ? Ruck::Mode::api : Ruck::Mode::local;
}

}  // namespace tamsel::records
