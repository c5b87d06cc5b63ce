// The generation requirements of the root view's actions: which operations a service offers,
// whether one may start on the selection, and the consent gate in front of every start.

#include <type_traits>
#include <memory>
#include <utility>
#include <vector>

#include "app/content_view_actions.hpp"
#include "tolms/models/model_registry.hpp"

namespace tamsel::app {

bool ContentViewActions::hasGeoShapes() const {
    return state().hasGeoShapes();
}

std::unordered_set<records::RuckOperation> ContentViewActions::supportedOperations(records::APIService service) const {
    return ui::supportedOperations(service);
}

bool ContentViewActions::canGenerate(const records::RuckOperation& operation, records::APIService service) const {
    return state().availableRuckGenerations(operation, service, fields_.generationRule);
}

// Keeps the order of the given models. The two flags of an entry tell whether wavespeed is among
// the model's compatible providers and whether it can output video.
ui::ModelCatalogue toolbarCatalogue(const std::vector<std::shared_ptr<const tolms::Model>>& models) {
    ui::ModelCatalogue catalogue;
    for (const auto& model : models) {
        // A null entry is dropped, so the catalogue can be shorter than the list, and positions in
        // the two need not match.
        if (!model) continue;
        catalogue.push_back({model->id(), model->name(),
                             model->compatibleProviders().contains(tolms::ProviderType::wavespeed),
                             model->outputConstraints().canOutputVideo()});
    }
    return catalogue;
}

const ui::ModelCatalogue& ContentViewActions::modelCatalogue() const {
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid; models registered after that call do not appear in it.
    static const ui::ModelCatalogue catalogue = toolbarCatalogue(tolms::ModelRegistry::allModels());
    return catalogue;
}

bool ContentViewActions::canGenerate(const ui::TolmsModelReference& model) const {
    // An id that the registry does not know gives false here, without a log entry.
    const auto resolved = tolms::ModelRegistry::model(model.id);
    return resolved && state().availableTolmsGenerations(*resolved, fields_.credentials);
}

void ContentViewActions::generate(const records::RuckOperation& operation, records::APIService service,
                                  const std::optional<std::string>& modelId) {
    if (!fields_.consent.isConfirmed()) {
        // Holds the request instead of starting it, and setting the holder is what makes the
        // consent alert show. There is one place only: a second request made before the consent
        // replaces the first.
        pendingGeneration.set(PendingGeneration{PendingGeneration::Ruck{operation, service, modelId}});
        return;
    }
    startRuck(operation, service, modelId);
}

void ContentViewActions::generate(const ui::TolmsModelReference& model) {
    if (!fields_.consent.isConfirmed()) {
        pendingGeneration.set(PendingGeneration{model});
        return;
    }
    // Resolved only once the consent stands, so a held request carries just the reference, and an
    // unknown id is reported when the start is really tried.
    auto resolved = tolms::ModelRegistry::model(model.id);
    if (!resolved) {
        logger_.error("Could not resolve Tolms model: " + model.id);
        return;
    }
    startTolms(std::move(resolved));
}

// Goes back through generate and so through the consent check: if the consent is gone again by
// now, the request is held once more instead of started.
void ContentViewActions::perform(const PendingGeneration& generation) {
    std::visit(
        [this](const auto& request) {
            // The visitor gets a const reference, so decay_t is needed for the comparison to
            // match. The branch is chosen at compile time because the other alternative has no
            // operation, service or modelId.
            if constexpr (std::is_same_v<std::decay_t<decltype(request)>, PendingGeneration::Ruck>) {
                generate(request.operation, request.service, request.modelId);
            } else {
                generate(request);
            }
        },
        generation.request);
}

// The launcher freezes the selection as it is when it starts the job, which is now: a selection
// that is gone by then starts nothing.
void ContentViewActions::startRuck(records::RuckOperation operation, records::APIService service,
                                   std::optional<std::string> modelId) {
    if (state().flattenedSelectedShapes().empty()) {
        logger_.error("\U0001F6AB generateRuck invoked without a valid selection snapshot");
        return;
    }
    // With no launcher set, the request ends silently; a launcher that refuses is logged below,
    // and the caller learns of neither.
    if (!fields_.generations.ruck) return;
    if (auto started = fields_.generations.ruck(std::move(operation), service, std::move(modelId)); !started) {
        logger_.error("Generation not started: " + started.error());
    }
}

void ContentViewActions::startTolms(std::shared_ptr<const tolms::Model> model) {
    // The same check as in startRuck, made at the start itself because the selection may have
    // changed while the request was held.
    if (state().flattenedSelectedShapes().empty()) {
        logger_.error("tolmsGenerate invoked without valid selection");
        return;
    }
    if (!fields_.generations.tolms) return;
    if (auto started = fields_.generations.tolms(std::move(model)); !started) {
        logger_.error("Generation not started: " + started.error());
    }
}

ui::ReadOnlyBinding<bool> ContentViewActions::toggleBinding(records::ToggleOption option) const {
    switch (option) {
        case records::ToggleOption::resolution:
            return ui::ReadOnlyBinding<bool>(fields_.toggles.hiFi());
        case records::ToggleOption::fitPolicy:
            // Shares the return below, which also serves a value outside the enumerators;
            // setToggleOption changes nothing for such a value.
            break;
    }
    return ui::ReadOnlyBinding<bool>(fields_.toggles.fitPolicy());
}

void ContentViewActions::setToggleOption(records::ToggleOption option, bool enabled) {
    switch (option) {
        case records::ToggleOption::resolution:
            fields_.toggles.setHiFi(enabled);
            return;
        case records::ToggleOption::fitPolicy:
            fields_.toggles.setFitPolicy(enabled);
            return;
    }
}

}  // namespace tamsel::app
