#pragma once

// What both generation roads (the executors' and the catalogue models') do alike for one job:
// they tell analytics that it started, that it
// succeeded, or why it failed, with every prompt and input path the job has seen taken out of the
// reason.

#include <filesystem>
#include <string>
#include <vector>

#include "generation/private_values.hpp"
#include "records/ruck.hpp"
#include "records/tolm.hpp"

namespace tamsel::generation {

class GenerationAnalytics;

class JobAnalytics {
public:
    // Tells nothing when `analytics` is null.
    JobAnalytics(GenerationAnalytics* analytics, records::Ruck::Provider provider, records::Ruck::OutputKind outputKind,
                 std::filesystem::path workspaceFolder);

    // The job's items, as they are at first and after each stage that changes them.
    void learn(const std::vector<records::Tolm>& items);

    void started() const;
    void succeeded() const;
    void failed(const std::string& reason) const;

private:
    GenerationAnalytics* analytics_;
    records::Ruck::Provider provider_;
    records::Ruck::OutputKind outputKind_;
    std::filesystem::path workspaceFolder_;
    PrivateValues kept_;
};

}  // namespace tamsel::generation
