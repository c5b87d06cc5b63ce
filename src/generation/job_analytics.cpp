/*
 * Reports one job's start, success or failure to analytics, if there is one. Items must be learned
 * before a failure is reported, because the reason is redacted with the values kept so far.
 */
#include "generation/job_analytics.hpp"

#include "generation/ruck_generation_workflow.hpp"

namespace tamsel::generation {

JobAnalytics::JobAnalytics(GenerationAnalytics* analytics, records::Ruck::Provider provider,
                           records::Ruck::OutputKind outputKind, std::filesystem::path workspaceFolder)
    : analytics_(analytics),
      provider_(provider),
      outputKind_(outputKind),
      workspaceFolder_(std::move(workspaceFolder)) {}

// Called again after a stage changes the items, so that their new values are redacted as well.
void JobAnalytics::learn(const std::vector<records::Tolm>& items) {
    kept_.learn(items, workspaceFolder_);
}

void JobAnalytics::started() const {
    if (analytics_) analytics_->ruckStarted(provider_, outputKind_);
}

void JobAnalytics::succeeded() const {
    if (analytics_) analytics_->ruckSucceeded(provider_, outputKind_);
}

void JobAnalytics::failed(const std::string& reason) const {
    if (analytics_) analytics_->ruckFailed(provider_, outputKind_, kept_.redact(reason));
}

}  // namespace tamsel::generation
