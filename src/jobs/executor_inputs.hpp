#pragma once

// What the executors accept, and the setting that switches their models: the executors read them,
// and so does the Generate rule, which enables Generate only for a selection the executor takes.

#include <string_view>

#include "records/tolms_specification.hpp"

namespace tamsel::jobs {

// The user default that switches the Gemini models to their high-fidelity variants and allows
// Gemini videos from references. Absent means off.
inline constexpr std::string_view kHighFidelityModeEnabledKey = "highFidelityModeEnabled";

// The executors whose accepted inputs are a table of their own; the Gemini executors accept what
// their model steps accept.
enum class TabledExecutor { openAIText, openAIImage, openAIVideo };

// The inputs an executor accepts; the executors declare theirs from here.
const records::TolmsSpecification& specification(TabledExecutor executor);

}  // namespace tamsel::jobs
