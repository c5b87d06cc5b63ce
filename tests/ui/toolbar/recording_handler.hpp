/*
 * Stands in for the application behind the toolbar, so that toolbar code can be tested through
 * plain values. Commands end as lines of text in one list, in the order they came, while questions
 * are answered from public fields or from bindings over a canvas state the handler owns. A test
 * sets those, acts, and compares the lines. Commands change none of the state behind the bindings,
 * so a test that needs a new tool, zoom or page list sets it on the canvas itself. A small popover
 * provider completes the set, with fixed answers and no view.
 */
#pragma once

// A handler that writes down every requirement it is asked to perform, one line per call, and
// answers the enabling questions as told.

#include <fmt/format.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/main_thread.hpp"
#include "platform/observable.hpp"
#include "platform/settings_store.hpp"
#include "support/temp_dir.hpp"
#include "ui/toolbar/toolbar_handlers.hpp"
#include "ui/toolbar/toolbar_popover_provider.hpp"

namespace tamsel::ui::testing {

class RecordingHandler : public ToolbarActionHandler {
public:
    // The body runs after the members below are built, and before any member declared after a
    // handler in a fixture.
    RecordingHandler() { platform::MainThread::initialize(); }

    // Nothing here empties the list, so a test that checks a second step clears it or counts on.
    // Lines are compared as exact text: arguments are joined by a comma without a space.
    std::vector<std::string> calls;
    // These switches are read at each question, so a test may flip one after the handler is in
    // use.
    bool exportable = true;
    bool generatable = true;
    // Kept apart from generatable, so that the two canGenerate overloads can give different
    // answers.
    bool tolmsGeneratable = true;
    // Two library models the Wavespeed service runs, one of them a video model.
    ModelCatalogue catalogue{{"still", "Model still", true, false}, {"clip", "Model clip", true, true}};
    bool geoShapes = false;

    // setCanvasTool only records, so this value stays as it was until a test changes it through
    // canvas().
    ReadOnlyBinding<std::optional<canvas::CanvasTool>> currentTool() const override {
        return ReadOnlyBinding(canvas_.currentTool);
    }
    ReadOnlyBinding<std::optional<canvas::GeoShapeType>> currentGeoShape() const override {
        return ReadOnlyBinding(canvas_.currentGeoShape);
    }
    ReadOnlyBinding<std::optional<canvas::CanvasColor>> currentColor() const override {
        return ReadOnlyBinding(canvas_.currentColor);
    }
    ReadOnlyBinding<std::optional<int>> zoomPercentage() const override {
        return ReadOnlyBinding(canvas_.zoomPercentage);
    }
    void setCanvasTool(canvas::CanvasTool tool) override { record(fmt::format("setCanvasTool({})", caseName(tool))); }
    void setShapeType(canvas::GeoShapeType shape) override { record(fmt::format("setShapeType({})", caseName(shape))); }
    // Written by raw value, unlike the tool and the shape above, which are written by case name.
    void setColor(canvas::CanvasColor color) override {
        record(fmt::format("setColor({})", platform::rawValue(color)));
    }
    void insertMedia() override { record("insertMedia()"); }
    ReadOnlyBinding<std::vector<canvas::Page>> canvasPages() const override {
        return ReadOnlyBinding(canvas_.canvasPages);
    }
    ReadOnlyBinding<std::optional<std::string>> currentCanvasPageId() const override {
        return ReadOnlyBinding(canvas_.currentCanvasPageId);
    }
    ReadOnlyBinding<bool> canCreateAdditionalCanvasPages() const override {
        return ReadOnlyBinding(canvas_.canCreateAdditionalCanvasPages);
    }
    void createCanvasPage() override { record("createCanvasPage()"); }
    // Pages are recorded by id alone, so a changed page name does not show in the line.
    void selectCanvasPage(const canvas::Page& page) override { record("selectCanvasPage(" + page.id + ")"); }
    void duplicateCanvasPage(const canvas::Page& page) override { record("duplicateCanvasPage(" + page.id + ")"); }
    void deleteCanvasPage(const canvas::Page& page) override { record("deleteCanvasPage(" + page.id + ")"); }
    // The name is written as given, so one with a comma in it reads like a further argument.
    void renameCanvasPage(const canvas::Page& page, const std::string& name) override {
        record("renameCanvasPage(" + page.id + "," + name + ")");
    }
    void moveCanvasPageUp(const canvas::Page& page) override { record("moveCanvasPageUp(" + page.id + ")"); }
    void moveCanvasPageDown(const canvas::Page& page) override { record("moveCanvasPageDown(" + page.id + ")"); }
    void undo() override { record("undo()"); }
    void redo() override { record("redo()"); }
    void zoomIn() override { record("zoomIn()"); }
    void zoomOut() override { record("zoomOut()"); }
    void zoomToFit() override { record("zoomToFit()"); }
    void setZoom(unsigned percentage) override { record(fmt::format("setZoom({})", percentage)); }
    void pauseAllVideos() override { record("pauseAllVideos()"); }
    void setCalloutHaloForMedia(bool enabled) override { record(fmt::format("setCalloutHaloForMedia({})", enabled)); }

    // Recorded before done runs, so whatever the callback records comes after this line. The
    // callback runs before the method returns, not later from the main loop, and gets a
    // default-constructed argument.
    void selectCollection(const workspace::Workspace::CollectionInfo& collection, CollectionActionDone done) override {
        record("selectCollection(" + collection.slug + ")");
        done({});
    }
    void createCollection(const std::string& name, CollectionActionDone done) override {
        record("createCollection(" + name + ")");
        done({});
    }
    // The slug is the collection's own, and the new name follows it: slug "a" renamed to "b" gives
    // renameCollection(a,b).
    void renameCollection(const workspace::Workspace::CollectionInfo& collection, const std::string& name,
                          CollectionActionDone done) override {
        record("renameCollection(" + collection.slug + "," + name + ")");
        done({});
    }
    void deleteCollection(const workspace::Workspace::CollectionInfo& collection, CollectionActionDone done) override {
        record("deleteCollection(" + collection.slug + ")");
        done({});
    }

    bool canExport() const override { return exportable; }
    void exportSelection() override { record("exportSelection()"); }

    bool hasGeoShapes() const override { return geoShapes; }
    // The qualification matters: without ui:: the name would find this member and call itself
    // without end. The answer is thus the toolbar's own table, not one made up for tests.
    std::unordered_set<records::RuckOperation> supportedOperations(records::APIService service) const override {
        return ui::supportedOperations(service);
    }
    // One answer for all operations and services; the arguments are ignored.
    bool canGenerate(const records::RuckOperation&, records::APIService) const override { return generatable; }
    // A call without a model id ends in "-", which keeps it apart from one with an empty id, where
    // nothing follows the last comma.
    void generate(const records::RuckOperation& operation, records::APIService service,
                  const std::optional<std::string>& modelId) override {
        record(fmt::format("generate({},{},{})", caseName(operation), caseName(service), modelId.value_or("-")));
    }
    // The same canvas flag stands behind each option, and setToggleOption does not move it.
    ReadOnlyBinding<bool> toggleBinding(records::ToggleOption) const override {
        return ReadOnlyBinding(canvas_.canCreateAdditionalCanvasPages);
    }
    void setToggleOption(records::ToggleOption option, bool enabled) override {
        record(fmt::format("setToggleOption({},{})", caseName(option), enabled));
    }

    // A const method can hand out a mutable reference because the constness of a unique_ptr does
    // not reach the object it owns. Tests use this to make choices directly.
    records::MediaChoices& mediaChoices() const override { return *mediaSettings_; }
    void openSettings(std::optional<SettingsTab> tab) override {
        record(fmt::format("openSettings({})", tab ? platform::rawValue(*tab) : "-"));
    }
    void toggleSidebar() override { record("toggleSidebar()"); }

    const ModelCatalogue& modelCatalogue() const override { return catalogue; }
    bool canGenerate(const TolmsModelReference&) const override { return tolmsGeneratable; }
    // Takes a single argument, so its line, such as generate(clip), differs from the three-part
    // line of the other overload.
    void generate(const TolmsModelReference& model) override { record("generate(" + model.id + ")"); }

    std::string workspaceName() const override { return "Workspace"; }
    void openWorkspacePicker() override { record("openWorkspacePicker()"); }

    // Returns the same object on each call and records nothing.
    WindowInteractions& windowInteractionDetected() override { return interactions_; }

    // The canvas state behind the bindings, for a test to report a zoom or pages.
    canvas::CanvasStateModel& canvas() noexcept { return canvas_; }

private:
    void record(std::string call) { calls.push_back(std::move(call)); }

    canvas::CanvasStateModel canvas_;
    tamsel::testing::TempDir folder_;
    // The order of these members counts: the path needs folder_ built first, and mediaSettings_
    // needs this store. They are destroyed in reverse, so the folder outlives the store.
    platform::SettingsStore userDefaults_{folder_.path() / "settings.json"};
    std::unique_ptr<records::MediaChoices> mediaSettings_ =
        std::make_unique<records::MediaChoices>(userDefaults_);
    WindowInteractions interactions_;
};

// A popover provider of a given kind whose opening may perform an action.
class FakePopoverProvider : public ToolbarPopoverProvider {
public:
    explicit FakePopoverProvider(ToolbarPopoverKind kind = ToolbarPopoverKind::other,
                                 std::optional<ToolbarAction> onShow = std::nullopt, std::string label = "Shapes")
        : kind_(kind), onShow_(std::move(onShow)), label_(std::move(label)) {}

    ToolbarPopoverKind popoverKind() const override { return kind_; }
    platform::ui::AppIcon popoverButtonIcon() const override { return platform::ui::AppIcon{}; }
    std::string popoverButtonLabel() const override { return label_; }
    std::optional<ToolbarAction> onShowAction() const override { return onShow_; }
    // No view is built, so this provider suits tests of buttons and actions, not code that uses
    // the view.
    std::unique_ptr<ToolbarPopoverViewProtocol> makePopoverView() override { return nullptr; }

private:
    ToolbarPopoverKind kind_;
    std::optional<ToolbarAction> onShow_;
    std::string label_;
};

}  // namespace tamsel::ui::testing
