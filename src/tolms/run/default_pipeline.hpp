#pragma once

// The one composition of steps every provider adapter runs a generation with:
// "ValidateInput", "EstimatePrice" (priced models), "LoadInput" (the provider uploads unless the
// model wants its media inline there), "ConstrainImageDimensions" (when the matched input
// combination asks images to match the output size and the model has one), "Generate",
// "ActualPrice" (priced models).

#include <memory>
#include <stop_token>

#include "tolms/pipeline/pipeline_context.hpp"
#include "tolms/pipeline/pipeline_runner.hpp"
#include "tolms/run/provider.hpp"

namespace tolms {

// The steps for the model on this provider and these inputs. Composition never fails: a bundle
// that fits no combination fails in "ValidateInput", a model the provider cannot run in "Generate".
StepList defaultSteps(const std::shared_ptr<const Provider>& provider, const Model& model, const InputBundle& input,
                      const GenerationOptions& options);

// The options of the run: with the prefix "output" and a configuration for the provider, the
// prefix becomes the configuration's modelId with "/" and "." turned into "-"
// ("google/veo3.1-fast" gives "google-veo3-1-fast"); otherwise the options as given.
GenerationOptions defaultRunOptions(const Provider& provider, const Model& model, GenerationOptions options);

// Starts the default run and returns its stream.
PipelineStream defaultPipeline(std::shared_ptr<const Provider> provider, std::shared_ptr<const Model> model,
                               InputBundle input, GenerationOptions options, RequestModifier auth,
                               std::stop_token stop = {});

}  // namespace tolms
