#include "tolms/models/model_registry.hpp"

#include <utility>

#include "platform/unicode.hpp"
#include "tolms/models/catalogue.hpp"

namespace tolms::ModelRegistry {

namespace {

struct Alias {
    std::string lowercased;
    std::shared_ptr<const Model> model;
};

struct Catalogue {
    std::vector<std::shared_ptr<const Model>> models;
    // Every alias of every model, lower-cased once, in lookup order.
    std::vector<Alias> aliases;
};

template <class... M>
std::vector<std::shared_ptr<const Model>> makeAll() {
    return {std::make_shared<const M>()...};
}

const Catalogue& catalogue() {
    static const Catalogue built = [] {
        Catalogue catalogue;
        catalogue.models = makeAll<Tolms::Veo3_1, Tolms::Veo3_1Fast, Sora2, Sora2Pro, Gen4Turbo, Gen4Aleph, Kling3_0,
                                   Kling3_0Pro, Wan2_6, ViduQ3, Seedance1_5Pro, NanoBanana, NanoBananaPro, GPTImage1,
                                   GPTImage1_5, Gen4Image, Gen4ImageTurbo, Flux2Pro, Flux2Turbo, Flux2Klein,
                                   FluxKontextPro, Seedream, GPT4o, GPT4oMini, Tolms::Gemini2_5Flash>();
        for (const auto& model : catalogue.models) {
            for (const std::string& alias : model->aliases()) {
                catalogue.aliases.push_back({tamsel::platform::lowercased(alias), model});
            }
        }
        return catalogue;
    }();
    return built;
}

}  // namespace

const std::vector<std::shared_ptr<const Model>>& allModels() {
    return catalogue().models;
}

std::shared_ptr<const Model> model(std::string_view name) {
    const std::string wanted = tamsel::platform::lowercased(name);
    for (const Alias& alias : catalogue().aliases) {
        if (alias.lowercased == wanted) {
            return alias.model;
        }
    }
    return nullptr;
}

std::vector<std::string> allNames() {
    std::vector<std::string> names;
    for (const auto& model : allModels()) {
        std::vector<std::string> aliases = model->aliases();
        names.insert(names.end(), std::make_move_iterator(aliases.begin()), std::make_move_iterator(aliases.end()));
    }
    return names;
}

}  // namespace tolms::ModelRegistry
