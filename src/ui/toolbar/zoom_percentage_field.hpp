#pragma once

// The zoom of the canvas as a whole-number percentage that the user can type over. The field keeps
// its own copy of the percentage: the copy follows whatever zoom the handler reports, the user
// edits it, and a commit asks the handler for the edited zoom. Limits on the zoom belong to the
// canvas, not to this field; the field only refuses text that is not a percentage it can pass on.

#include <gtkmm.h>
#include <sigc++/connection.h>
#include <sigc++/signal.h>

#include <optional>
#include <string>
#include <string_view>

#include "ui/toolbar/toolbar_handlers.hpp"
#include "ui/toolbar/toolbar_sheet.hpp"

namespace tamsel::ui {

// The percentage as the user's locale writes whole numbers (digit grouping included).
std::string formatZoomPercentage(unsigned percentage);

// Text that reads as a non-negative whole number in the user's locale (surrounding white space and
// the locale's digit grouping allowed). Anything else gives nothing: signs, fractions, letters,
// NUL bytes, and numbers beyond what the handler takes, which are refused rather than wrapped.
std::optional<unsigned> parseZoomPercentage(std::string_view text);

// The field's state and rules, without widgets.
class ZoomPercentageFieldModel {
public:
    explicit ZoomPercentageFieldModel(CanvasActionHandler& handler);
    ZoomPercentageFieldModel(const ZoomPercentageFieldModel&) = delete;
    ZoomPercentageFieldModel& operator=(const ZoomPercentageFieldModel&) = delete;
    ~ZoomPercentageFieldModel();

    // None until the canvas reports a zoom.
    const std::optional<unsigned>& percentage() const noexcept { return percentage_; }
    bool isEditing() const noexcept { return editing_; }
    // What the text field shows; empty without a percentage.
    std::string text() const;

    // The text field hands over its text: a percentage replaces the local one, anything else
    // changes nothing.
    void takeText(std::string_view text);
    // Return: commit, then editing ends.
    void submit();
    // Focus in or out; the end of editing commits.
    void setEditing(bool editing);

    // After the percentage or the editing flag changed.
    sigc::signal<void()>& changed() noexcept { return changed_; }

private:
    void follow(const std::optional<int>& reported);
    void commit();

    CanvasActionHandler& handler_;
    std::optional<unsigned> percentage_;
    bool editing_ = false;
    sigc::signal<void()> changed_;
    ScopedConnection zoomConnection_;
};

// The field: a borderless number entry with a "%" after it in a 58-point row, or an empty
// 58 × 36 space while the canvas has not reported a zoom.
class ToolbarZoomPercentageField : public Gtk::Box {
public:
    static constexpr std::string_view accessibilityIdentifier = "toolbar.zoomPercentage";

    explicit ToolbarZoomPercentageField(CanvasActionHandler& handler);

    ZoomPercentageFieldModel& model() noexcept { return model_; }
    Gtk::Entry& entry() noexcept { return entry_; }

private:
    void refresh();
    void endEditing();

    ZoomPercentageFieldModel model_;
    Gtk::Box row_{Gtk::Orientation::HORIZONTAL, 0};
    Gtk::Entry entry_;
    Gtk::Label percentSign_{"%"};
    ScopedConnection modelConnection_;
};

}  // namespace tamsel::ui
