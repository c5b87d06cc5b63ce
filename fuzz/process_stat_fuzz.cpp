// One line of /proc/<pid>/stat as the kernel writes it, or anything else read from there. A line
// that reads gives a process of a positive id whose name is the text between the first " (" and
// the last ") ", and that text read back as a line of its own gives the same process.

#include <string>

#include "fuzz_support.hpp"
#include "platform/process_activity.hpp"

using namespace tamsel;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto line = fuzz::text(data, size);
    const auto stat = platform::parseProcessStat(line);
    if (!stat) return 0;
    fuzz::check(stat->pid > 0, "a process of no positive id");
    fuzz::check(stat->isBusy() == (stat->state == 'R' || stat->state == 'D'), "busy is not the state's");
    const auto open = line.find(" (");
    const auto close = line.rfind(") ");
    fuzz::check(open != std::string_view::npos && close != std::string_view::npos &&
                    line.substr(open + 2, close - open - 2) == stat->name,
                "the name is not the text between the first \" (\" and the last \") \"");

    // Written as the kernel writes one, it reads back the same.
    std::string fields = " 0 0 0 0 0 0 0 0 0 " + std::to_string(stat->cpuTicks) + " 0";
    const std::string again = std::to_string(stat->pid) + " (" + stat->name + ") " + stat->state + " " +
                              std::to_string(stat->parent) + fields + " 20 0 1\n";
    const auto reread = platform::parseProcessStat(again);
    fuzz::check(reread.has_value(), "a process written as the kernel writes it does not read");
    fuzz::check(reread->pid == stat->pid && reread->name == stat->name && reread->state == stat->state &&
                    reread->parent == stat->parent && reread->cpuTicks == stat->cpuTicks,
                "a process written and read again is another");
    return 0;
}
