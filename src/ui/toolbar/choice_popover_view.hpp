#pragma once

// The content of a popover that offers a few choices: an optional title over a grid of toolbar
// buttons, one per choice. A choice performs its action through the handler like any toolbar
// button; once it has been handled, `didHandleAction` is called and the popover's provider decides
// what follows (closing at once or fading out first).

#include <gtkmm.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/observable.hpp"
#include "ui/toolbar/toolbar_button.hpp"
#include "ui/toolbar/toolbar_popover_provider.hpp"

namespace tamsel::ui {

class ChoicePopoverView : public ToolbarPopoverViewProtocol {
public:
    struct Content {
        std::string name;  // the widget name of the content, "toolbar.<something>Popover"
        std::optional<std::string> title;
        int columns = 1;
        std::vector<ToolbarButtonModel> choices;
    };

    // `opacity`, when given, is the content's opacity: a fall follows it over 0.2 s with an ease-out
    // curve, a rise shows at once.
    ChoicePopoverView(Content content, ToolbarActionHandler& handler, std::function<void()> didHandleAction,
                      platform::Observable<double>* opacity = nullptr);
    ~ChoicePopoverView() override;

    Gtk::Widget& widget() override { return box_; }
    const std::vector<ToolbarButton*>& choices() const { return buttons_; }

private:
    void fadeTo(double target);

    Gtk::Box box_;
    std::vector<ToolbarButton*> buttons_;
    std::function<void()> didHandleAction_;
    sigc::connection handled_;
    sigc::connection opacityChanged_;
    guint tick_ = 0;
    double fadeFrom_ = 1;
    double fadeTarget_ = 1;
    gint64 fadeStart_ = 0;
};

}  // namespace tamsel::ui
