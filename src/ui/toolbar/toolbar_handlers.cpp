/*
 * Routes a toolbar action to the matching call on the handler and answers whether it may run now.
 * The handler's two member functions forward to free functions that visit the action's variant, so
 * buttons need only an action and a handler. Opening a popover can lead to a second action, which
 * goes through the same dispatch. A separate table lists the operations each service offers.
 */
#include "ui/toolbar/toolbar_handlers.hpp"

#include "platform/overloaded.hpp"
#include "ui/toolbar/toolbar_popover_provider.hpp"

namespace tamsel::ui {

void ToolbarActionHandler::perform(const ToolbarAction& action) {
    // The `ui::` is needed: inside the class the plain name finds the member, which hides the free
    // function.
    ui::perform(*this, action);
}

bool ToolbarActionHandler::canPerform(const ToolbarAction& action) const {
    return ui::canPerform(*this, action);
}

// Each action type is listed without a catch-all, so a new one does not compile until it is routed
// here. It does not consult canPerform(); a caller that cares has to ask first.
void perform(ToolbarActionHandler& handler, const ToolbarAction& action) {
    using A = ToolbarAction;
    std::visit(
        platform::Overloaded{
            [&](const A::Generate& a) { handler.generate(a.operation, a.service, a.modelId); },
            [&](const A::TolmsGenerate& a) { handler.generate(a.model); },
            [&](const A::SetToggleOption& a) { handler.setToggleOption(a.option, a.value); },
            [&](const A::Popover& a) {
                // Keep the provider alive even when an observer of its state drops the action.
                const std::shared_ptr<ToolbarPopoverProvider> provider = a.provider;
                // Toggles, so the same action both opens and closes the popover.
                provider->showPopover.set(!provider->showPopover.get());
                // Reads the state again instead of assuming it, since an observer may have changed
                // it during the set. Closing stops here and runs no further action.
                if (!provider->showPopover.get()) return;
                if (const std::optional<ToolbarAction> onShow = provider->onShowAction()) {
                    // Goes back through the full dispatch, so the follow-up action may be of any
                    // type. If it is another popover action, that popover is toggled in turn.
                    perform(handler, *onShow);
                }
            },
            [&](const A::SetAspectRatio& a) { handler.mediaChoices().setSelectedAspectRatio(a.ratio); },
            [&](const A::SetBackgroundMode& a) { handler.mediaChoices().setSelectedBackgroundMode(a.mode); },
            [&](const A::Settings& a) { handler.openSettings(a.tab); },
            [&](const A::SelectCanvasTool& a) { handler.setCanvasTool(a.tool); },
            [&](const A::SelectGeoShape& a) { handler.setShapeType(a.shape); },
            [&](const A::SelectColor& a) { handler.setColor(a.color); },
            [&](const A::SelectCanvasPage& a) { handler.selectCanvasPage(a.page); },
            [&](const A::DuplicateCanvasPage& a) { handler.duplicateCanvasPage(a.page); },
            [&](const A::DeleteCanvasPage& a) { handler.deleteCanvasPage(a.page); },
            [&](const A::RenameCanvasPage& a) { handler.renameCanvasPage(a.page, a.name); },
            [&](const A::MoveCanvasPageUp& a) { handler.moveCanvasPageUp(a.page); },
            [&](const A::MoveCanvasPageDown& a) { handler.moveCanvasPageDown(a.page); },
            [&](const A::Export&) { handler.exportSelection(); },
            [&](const A::Sidebar&) { handler.toggleSidebar(); },
            [&](const A::InsertMedia&) { handler.insertMedia(); },
            [&](const A::CreateCanvasPage&) { handler.createCanvasPage(); },
            [&](const A::Undo&) { handler.undo(); },
            [&](const A::Redo&) { handler.redo(); },
            [&](const A::ZoomIn&) { handler.zoomIn(); },
            [&](const A::ZoomOut&) { handler.zoomOut(); },
            [&](const A::ZoomToFit&) { handler.zoomToFit(); },
            [&](const A::PauseAllVideos&) { handler.pauseAllVideos(); },
        },
        action.value());
}

// Only generating and exporting depend on the handler's state. The catch-all answers true for the
// rest, so a new action type is enabled unless it gets its own line here.
bool canPerform(const ToolbarActionHandler& handler, const ToolbarAction& action) {
    using A = ToolbarAction;
    return std::visit(platform::Overloaded{
                          [&](const A::Generate& a) { return handler.canGenerate(a.operation, a.service); },
                          [&](const A::TolmsGenerate& a) { return handler.canGenerate(a.model); },
                          [&](const A::Export&) { return handler.canExport(); },
                          [](const auto&) { return true; },
                      },
                      action.value());
}

// Builds a new set on each call, so the caller may change its copy freely. Where transitions are
// offered, they are entered with the argument 2.
std::unordered_set<records::RuckOperation> supportedOperations(records::APIService service) {
    using records::APIService;
    using records::RuckOperation;
    switch (service) {
        case APIService::openAI:
            return {RuckOperation::generateText(), RuckOperation::generateImage(), RuckOperation::generateVideo()};
        case APIService::runway:
            return {RuckOperation::generateImage(), RuckOperation::generateVideo(),
                    RuckOperation::generateTransition(2)};
        case APIService::gemini:
            return {RuckOperation::generateText(), RuckOperation::generateImage(), RuckOperation::generateVideo(),
                    RuckOperation::generateTransition(2)};
        case APIService::waveSpeed:
            return {RuckOperation::generateVideo(), RuckOperation::generateImage()};
        case APIService::screenshot:
            return {RuckOperation::screenshot()};
        // Compose has a case of its own but offers no operations, so looking anything up in its
        // set fails.
        case APIService::compose:
            return {};
    }
    // Covers a value outside the named services, which likewise gets an empty set.
    return {};
}

}  // namespace tamsel::ui
