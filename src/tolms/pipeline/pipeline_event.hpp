#pragma once

// What one pipeline run reports to its caller: the run's start, each step's start and end, task
// and progress reports, price quotes, outputs and the final completion with the finished steps.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "tolms/constraints/price.hpp"
#include "tolms/core/pipeline_error.hpp"
#include "tolms/core/pipeline_input.hpp"

namespace tolms {

// One finished step: its name and the seconds its run took.
struct StepInfo {
    std::string name;
    double duration = 0;

    friend bool operator==(const StepInfo&, const StepInfo&) = default;
};

class PipelineEvent {
public:
    struct StepStarted {
        std::string step;
        std::int64_t index = 0;  // from 0
        std::int64_t total = 0;
        friend bool operator==(const StepStarted&, const StepStarted&) = default;
    };
    struct StepCompleted {
        std::string step;
        std::int64_t index = 0;
        std::int64_t total = 0;
        friend bool operator==(const StepCompleted&, const StepCompleted&) = default;
    };
    struct Progress {
        double fraction = 0;
        std::optional<std::string> message;
        friend bool operator==(const Progress&, const Progress&) = default;
    };
    struct TaskCreated {
        std::string taskId;
        friend bool operator==(const TaskCreated&, const TaskCreated&) = default;
    };
    struct TaskPolling {
        std::string taskId;
        std::int64_t attempt = 0;
        friend bool operator==(const TaskPolling&, const TaskPolling&) = default;
    };
    struct TaskProgress {
        std::string taskId;
        double fraction = 0;
        friend bool operator==(const TaskProgress&, const TaskProgress&) = default;
    };
    struct PriceEstimated {
        PriceQuote quote;
        friend bool operator==(const PriceEstimated&, const PriceEstimated&) = default;
    };
    struct PriceRaw {
        PriceRawCharge charge;
        friend bool operator==(const PriceRaw&, const PriceRaw&) = default;
    };
    struct PriceActual {
        PriceQuote quote;
        friend bool operator==(const PriceActual&, const PriceActual&) = default;
    };
    struct OutputReady {
        PipelineOutput output;
        friend bool operator==(const OutputReady&, const OutputReady&) = default;
    };
    struct PartialOutput {
        PipelineOutput output;
        friend bool operator==(const PartialOutput&, const PartialOutput&) = default;
    };
    struct Completed {
        std::vector<PipelineOutput> outputs;
        std::vector<StepInfo> steps;
        friend bool operator==(const Completed&, const Completed&) = default;
    };
    struct Started {
        friend bool operator==(const Started&, const Started&) = default;
    };

    using Value = std::variant<StepStarted, StepCompleted, Progress, TaskCreated, TaskPolling, TaskProgress,
                               PriceEstimated, PriceRaw, PriceActual, OutputReady, PartialOutput, Completed, Started>;

    template <class Case>
    requires std::is_constructible_v<Value, Case> &&
        (!std::is_same_v<std::remove_cvref_t<Case>, PipelineEvent>)PipelineEvent(Case value)
        : value_(std::move(value)) {}  // NOLINT: each case converts

    const Value& value() const { return value_; }
    template <class Case>
    const Case* as() const {
        return std::get_if<Case>(&value_);
    }

    friend bool operator==(const PipelineEvent&, const PipelineEvent&) = default;

private:
    Value value_;
};

// One element of a run's stream: an event, or the failure that ended the run.
using PipelineResult = std::expected<PipelineEvent, PipelineError>;

}  // namespace tolms
