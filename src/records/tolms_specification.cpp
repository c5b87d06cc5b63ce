/*
 * Checks the per-kind counts of a selection against declared rules and reports the first one
 * broken. The check walks the declared kinds together with the kinds present, fetches count and
 * rules for each, and returns at the first mismatch with the count found and the bound it missed.
 */
#include "records/tolms_specification.hpp"

#include <set>

namespace tamsel::records {

using records::Tolm;
using Violation = TolmsSpecification::Violation;

TolmsSpecification TolmsSpecification::textsAndImages(Rule texts, Rule images) {
    return TolmsSpecification{{
        {Tolm::Kind::text, {{Specifiable::count, texts}}},
        {Tolm::Kind::image, {{Specifiable::count, images}}},
    }};
}

std::optional<Violation> TolmsSpecification::firstViolation(const TolmsSummary& summary) const {
    // This comes before the rules, so an empty selection fails even where each rule is atMost or
    // unlimited.
    if (summary.totalCount == 0) {
        return Violation{Violation::Kind::tooFew, std::nullopt, 0, 1};
    }
    // Both sides are needed: a listed kind with no items must still fail atLeast(1) with count 0,
    // and a present kind that is not listed must be met to be refused.
    std::set<Tolm::Kind> kinds;
    for (const auto& [kind, _] : rules) kinds.insert(kind);
    for (const auto& [kind, _] : summary.byKind) kinds.insert(kind);

    // With textsAndImages, two videos fall under this rule and give tooMany with actual 2 and
    // bound 0.
    static const std::map<Specifiable, Rule> unlisted{{Specifiable::count, Rule::none()}};
    for (const Tolm::Kind kind : kinds) {
        const auto entry = summary.byKind.find(kind);
        const std::size_t count = entry == summary.byKind.end() ? 0 : entry->second.count;
        const auto listed = rules.find(kind);
        const auto& kindRules = listed == rules.end() ? unlisted : listed->second;
        const auto tooFew = [&](std::size_t bound) { return Violation{Violation::Kind::tooFew, kind, count, bound}; };
        const auto tooMany = [&](std::size_t bound) { return Violation{Violation::Kind::tooMany, kind, count, bound}; };
        for (const auto& [_, rule] : kindRules) {
            switch (rule.kind_) {
                case Rule::Kind::atLeast:
                    if (count < rule.first_) return tooFew(rule.first_);
                    break;
                case Rule::Kind::atMost:
                    if (count > rule.first_) return tooMany(rule.first_);
                    break;
                case Rule::Kind::exactly:
                    if (count != rule.first_) return count > rule.first_ ? tooMany(rule.first_) : tooFew(rule.first_);
                    break;
                // Both ends are allowed: from(1, 3) accepts 1, 2 and 3, and 4 gives tooMany with
                // bound 3.
                case Rule::Kind::from:
                    if (count < rule.first_) return tooFew(rule.first_);
                    if (count > rule.upTo_) return tooMany(rule.upTo_);
                    break;
                case Rule::Kind::unlimited:
                    break;
                case Rule::Kind::none:
                    if (count != 0) return tooMany(0);
                    break;
            }
        }
    }
    return std::nullopt;
}

}  // namespace tamsel::records
