#include "platform/dates.hpp"

#include <gtest/gtest.h>

#include <chrono>

namespace tamsel::platform {
namespace {

using namespace std::chrono;

TEST(FormatIso8601Test, WritesWholeUtcSecondsDroppingTheFraction) {
    struct Case {
        system_clock::time_point instant;
        const char* text;
    };
    const sys_seconds morning = sys_days{2026y / 12 / 14} + 8h + 40min + 16s;
    const Case cases[] = {
        {morning, "2026-12-14T08:40:16Z"},
        {morning + 999ms, "2026-12-14T08:40:16Z"},  // truncated, never rounded up to :17
        {morning + 999999999ns, "2026-12-14T08:40:16Z"},
        {sys_days{1970y / 1 / 1}, "1970-01-01T00:00:00Z"},
        {sys_days{1970y / 1 / 1} - 1ms, "1969-12-31T23:59:59Z"},  // floored before the epoch too
        {sys_days{2024y / 2 / 29} + 23h + 59min + 59s, "2024-02-29T23:59:59Z"},
        {sys_days{2000y / 1 / 1} - 1s, "1999-12-31T23:59:59Z"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(formatIso8601(c.instant), c.text);
    }
}

TEST(ParseIso8601Test, ReadsUtcAndOffsetDesignators) {
    struct Case {
        const char* text;
        sys_seconds instant;
    };
    const Case cases[] = {
        {"2025-03-01T09:30:00Z", sys_days{2025y / 3 / 1} + 9h + 30min},
        {"2025-03-01T10:30:00+01:00", sys_days{2025y / 3 / 1} + 9h + 30min},
        {"2025-03-01T04:00:00-05:30", sys_days{2025y / 3 / 1} + 9h + 30min},
        {"2025-03-01T00:30:00+01:00", sys_days{2025y / 2 / 28} + 23h + 30min},
        {"2024-02-29T00:00:00Z", sys_days{2024y / 2 / 29}},
        {"1969-12-31T23:59:59Z", sys_days{1970y / 1 / 1} - 1s},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(parseIso8601(c.text), c.instant) << c.text;
    }
}

TEST(ParseIso8601Test, RefusesEveryOtherForm) {
    const char* const texts[] = {
        "2025-03-01T09:30:00.5Z",  // fractional seconds
        "2025-03-01T09:30:00.000Z",
        "2025-03-01T09:30:00",  // no zone
        "2025-03-01 09:30:00Z",
        "2025-03-01t09:30:00Z",
        "2025-03-01T09:30:00z",
        "2025-03-01T09:30:00+0100",
        "2025-03-01T09:30:00+01",
        "2025-03-01T09:30:00+24:00",
        "2025-03-01T09:30:00+01:60",
        "2025-02-29T00:00:00Z",  // not a leap year
        "2025-04-31T00:00:00Z",
        "2025-13-01T00:00:00Z",
        "2025-00-01T00:00:00Z",
        "2025-03-01T24:00:00Z",
        "2025-03-01T23:60:00Z",
        "2025-03-01T23:59:60Z",  // leap second
        "2025-3-01T09:30:00Z",
        "+2025-03-01T09:30:00Z",
        " 2025-03-01T09:30:00Z",
        "2025-03-01T09:30:00Z ",
        "2025-03-01",
        "1740821400",
        "",
        "garbage that is long enough",
    };
    for (const char* text : texts) {
        EXPECT_EQ(parseIso8601(text), std::nullopt) << text;
    }
}

TEST(ParseIso8601Test, ReadsBackWhatItWrites) {
    const system_clock::time_point instants[] = {
        sys_days{2026y / 12 / 14} + 8h + 40min + 16s + 250ms,
        sys_days{1999y / 12 / 31} + 23h + 59min + 59s,
        sys_days{2038y / 1 / 19} + 3h + 14min + 8s,
    };
    for (const auto instant : instants) {
        EXPECT_EQ(parseIso8601(formatIso8601(instant)), floor<seconds>(instant));
    }
}

}  // namespace
}  // namespace tamsel::platform
