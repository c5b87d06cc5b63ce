#pragma once

// The catalogue's one list of models: one value of each of the 25 model types, in a fixed order,
// found by any of their aliases. Built on first use (once, also when the first uses come from
// several threads) and never changed; the models are immutable, so the list may be read from any
// thread. It is separate from the facade's ready-made models (Tolms::Models).
//
//   if (auto model = ModelRegistry::model("Veo3.1")) { ... }   // Veo 3.1

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "tolms/models/model.hpp"

namespace tolms::ModelRegistry {

// The 25 models in catalogue order, from Veo 3.1 to Gemini 2.5 Flash; every call returns the
// same list.
const std::vector<std::shared_ptr<const Model>>& allModels();

// The first model, in catalogue order, with an alias equal to `name` when both are lower-cased
// (full Unicode lower-casing; nothing is trimmed or otherwise normalised). Only aliases count, not
// display names. Null when no alias matches.
std::shared_ptr<const Model> model(std::string_view name);

// Every model's aliases, model after model in catalogue order, each model's in their order.
std::vector<std::string> allNames();

}  // namespace tolms::ModelRegistry
