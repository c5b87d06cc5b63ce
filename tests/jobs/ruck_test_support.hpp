#pragma once

// Stand-ins for what a job runs against: a text shape as the page would hand it over and a text
// item as one becomes, a canvas coordinator that records the status and processing events and
// answers screenshot requests from a script, and an executor whose work is a function of the test.

#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "canvas/model/shape_parser.hpp"
#include "jobs/ruck_executor.hpp"
#include "jobs/ruck_ui_coordinator.hpp"
#include "platform/uuid.hpp"
#include "records/abandoned_jobs.hpp"
#include "records/generation_status.hpp"
#include "records/tolm.hpp"

namespace tamsel::jobs::testing {

inline canvas::TldrawShape textShape(const std::string& id, const std::string& text, double x, double y) {
    const nlohmann::json object = {
        {"id", id},
        {"type", "text"},
        {"x", x},
        {"y", y},
        {"rotation", 0},
        {"props",
         {{"richText",
           {{"type", "doc"},
            {"content", {{{"type", "paragraph"}, {"content", {{{"type", "text"}, {"text", text}}}}}}}}},
          {"w", 100}}},
        {"meta", nullptr}};
    auto shapes = canvas::ShapeDataParser::parseShapes(std::span(&object, 1));
    EXPECT_EQ(shapes.size(), 1u);
    return shapes.empty() ? canvas::TldrawShape{} : shapes.front();
}

// A text item as a text shape hands it over.
inline records::Tolm textItem(std::string text) {
    records::Tolm item;
    item.id = platform::Uuid::random();
    item.kind = records::Tolm::Kind::text;
    item.dataRef = std::move(text);
    item.meta = {{"shapeId", "shape:" + item.id.text()}};
    return item;
}

class FakeCoordinator : public RuckUICoordinator {
public:
    FakeCoordinator() {
        subscription_ = notifier_.statusEvents().subscribe([this](const records::GenerationStatusEvent& event) {
            const std::lock_guard lock(mutex_);
            events_.push_back(event);
        });
        processingSubscription_ =
            notifier_.processingEvents().subscribe([this](const records::ProcessingComplete& notice) {
                const std::lock_guard lock(mutex_);
                processing_.push_back(notice);
            });
    }

    records::GenerationStatusNotifier statusNotifier() const override { return notifier_; }

    void captureSelectionSnapshot(std::function<void(std::optional<SelectionSnapshotImage>)> done) override {
        done(snapshot);
    }

    // A table of the coordinator's own, as if its jobs ran in a process of their own.
    records::RunningJobs& runningJobs() const override { return running_; }

    std::vector<records::GenerationStatusEvent> events() const {
        const std::lock_guard lock(mutex_);
        return events_;
    }

    // Where the jobs' processing stood, in the order the frame said so.
    std::vector<records::ProcessingComplete> processing() const {
        const std::lock_guard lock(mutex_);
        return processing_;
    }

    // What the page answers for the selection.
    std::optional<SelectionSnapshotImage> snapshot;

private:
    records::GenerationStatusNotifier notifier_;
    mutable records::RunningJobs running_;
    mutable std::mutex mutex_;
    std::vector<records::GenerationStatusEvent> events_;
    std::vector<records::ProcessingComplete> processing_;
    platform::Subscription subscription_;
    platform::Subscription processingSubscription_;
};

class ScriptedExecutor : public RuckExecutor {
public:
    using Work = std::function<std::expected<std::vector<records::RuckResult>, RuckFailure>(
        const records::RuckPack&, const records::Ruck&, std::stop_token)>;

    explicit ScriptedExecutor(Work work) : work_(std::move(work)) {}

    std::expected<std::vector<records::RuckResult>, RuckFailure> execute(const records::RuckPack& pack,
                                                                         const records::Ruck& ruck, RuckUICoordinator&,
                                                                         std::stop_token stop) override {
        ++calls;
        return work_(pack, ruck, stop);
    }

    int calls = 0;

private:
    Work work_;
};

}  // namespace tamsel::jobs::testing
