#pragma once

// How many input items of each kind an executor accepts, and the check of a selection's counts
// against it. A kind the declaration does not list must be absent from the selection. It sits with
// the records because the model steps of the provider clients declare theirs too.

#include <array>
#include <cstddef>
#include <map>
#include <optional>
#include <string_view>
#include <utility>

#include "records/tolm.hpp"
#include "records/tolms_summary.hpp"

namespace tamsel::records {

struct TolmsSpecification {
    // What a rule constrains; only the number of items of a kind so far.
    enum class Specifiable { count };

    class Rule {
    public:
        enum class Kind { atLeast, atMost, exactly, from, unlimited, none };

        static constexpr Rule atLeast(std::size_t n) { return Rule(Kind::atLeast, n, 0); }
        static constexpr Rule atMost(std::size_t n) { return Rule(Kind::atMost, n, 0); }
        static constexpr Rule exactly(std::size_t n) { return Rule(Kind::exactly, n, 0); }
        static constexpr Rule from(std::size_t lower, std::size_t upTo) { return Rule(Kind::from, lower, upTo); }
        static constexpr Rule unlimited() { return Rule(Kind::unlimited, 0, 0); }
        static constexpr Rule none() { return Rule(Kind::none, 0, 0); }

        constexpr Kind kind() const { return kind_; }
        friend constexpr bool operator==(const Rule&, const Rule&) = default;

    private:
        friend struct TolmsSpecification;
        constexpr Rule(Kind kind, std::size_t first, std::size_t upTo) : kind_(kind), first_(first), upTo_(upTo) {}

        Kind kind_;
        std::size_t first_;
        std::size_t upTo_;
    };

    // Why a summary fails the declaration. `kind` is absent when the whole selection is at fault.
    struct Violation {
        enum class Kind { tooFew, tooMany };
        Kind violation = Kind::tooFew;
        std::optional<records::Tolm::Kind> kind;
        std::size_t actual = 0;
        std::size_t bound = 0;
        friend bool operator==(const Violation&, const Violation&) = default;
    };

    std::map<records::Tolm::Kind, std::map<Specifiable, Rule>> rules;

    // The usual shape of an executor's declaration: a rule on the number of texts and one on the
    // number of images; every other kind unlisted.
    static TolmsSpecification textsAndImages(Rule texts, Rule images);

    // Nothing when the summary satisfies every rule. An empty selection never does. Which of
    // several violations is returned is not fixed.
    std::optional<Violation> firstViolation(const TolmsSummary& summary) const;
};

constexpr auto enumCases(TolmsSpecification::Specifiable) {
    return std::array{std::pair{TolmsSpecification::Specifiable::count, std::string_view("count")}};
}

}  // namespace tamsel::records
