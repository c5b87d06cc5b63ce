#pragma once

// The figures of a provider account as the OpenAI and Runway key pages show them inside their card:
// one large figure under its caption, then rows of a label with its value at the far end. Each page
// decides which figures it shows and how it writes them; this view only lays them out.

#include <gtkmm.h>

#include <optional>
#include <string>
#include <vector>

namespace tamsel::ui {

struct AccountFigures {
    struct Usage {
        std::string title;
        double value = 0;
        // An amount of money in this currency; a plain number without one.
        std::optional<std::string> currencyCode;
        bool operator==(const Usage&) const = default;
    };
    struct Row {
        std::string label;
        std::string value;
        // Space above the row, in points.
        int topMargin = 0;
        bool operator==(const Row&) const = default;
    };

    std::optional<Usage> usage;
    std::vector<Row> rows;
    bool operator==(const AccountFigures&) const = default;
};

class AccountDetailsView : public Gtk::Box {
public:
    explicit AccountDetailsView(const AccountFigures& figures);

    const AccountFigures& figures() const { return figures_; }

private:
    AccountFigures figures_;
};

}  // namespace tamsel::ui
