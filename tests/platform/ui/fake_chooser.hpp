#pragma once

// Stands in for the file chooser of a DocumentPicker: records what was asked and answers when the
// test says so.

#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "platform/ui/document_picker.hpp"

namespace tamsel::platform::ui {

struct FakeChooser {
    std::vector<ChooserSettings> shown;
    std::vector<GtkWindow*> parents;
    std::function<void(std::optional<ChooserAnswer>)> respond;

    ChooserRunner runner() {
        return [this](const ChooserSettings& settings, GtkWindow* parent,
                      std::function<void(std::optional<ChooserAnswer>)> r) {
            shown.push_back(settings);
            parents.push_back(parent);
            respond = std::move(r);
        };
    }
    void answer(std::optional<ChooserAnswer> value) { std::exchange(respond, nullptr)(std::move(value)); }
};

}  // namespace tamsel::platform::ui
