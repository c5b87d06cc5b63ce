#include "platform/process_activity.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <charconv>
#include <map>
#include <string>

namespace tamsel::platform {

namespace {

// A /proc file of a few hundred bytes, read in one go; nothing when it is gone.
std::optional<std::string> readProcFile(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    std::array<char, 4096> buffer{};
    std::string text;
    for (;;) {
        const ssize_t got = ::read(fd, buffer.data(), buffer.size());
        if (got < 0) {
            ::close(fd);
            return std::nullopt;
        }
        if (got == 0) break;
        text.append(buffer.data(), static_cast<std::size_t>(got));
        // A stat line is far shorter: more is no stat line.
        if (text.size() > 64 * 1024) break;
    }
    ::close(fd);
    return text;
}

template <class Number>
bool readNumber(std::string_view text, Number& value) {
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc{} && end == text.data() + text.size();
}

// The next field separated by single spaces, or nothing at the end of the text.
std::optional<std::string_view> nextField(std::string_view& rest) {
    if (rest.empty()) return std::nullopt;
    const auto space = rest.find(' ');
    const std::string_view field = rest.substr(0, space);
    rest = space == std::string_view::npos ? std::string_view() : rest.substr(space + 1);
    return field;
}

std::optional<ProcessStat> statAt(const std::string& path) {
    const auto text = readProcFile(path);
    if (!text) return std::nullopt;
    return parseProcessStat(*text);
}

}  // namespace

std::optional<ProcessStat> parseProcessStat(std::string_view line) {
    while (!line.empty() && (line.back() == '\n' || line.back() == '\0')) line.remove_suffix(1);
    const auto open = line.find(" (");
    const auto close = line.rfind(") ");
    if (open == std::string_view::npos || close == std::string_view::npos || close < open + 2) return std::nullopt;
    ProcessStat stat;
    if (!readNumber(line.substr(0, open), stat.pid) || stat.pid <= 0) return std::nullopt;
    stat.name = std::string(line.substr(open + 2, close - open - 2));
    std::string_view rest = line.substr(close + 2);
    // After the name: state, parent, group, session, terminal, its group, flags, four page-fault
    // counts, then the user and the system time.
    constexpr int kUserTime = 11;
    std::uint64_t user = 0;
    std::uint64_t system = 0;
    for (int index = 0; index <= kUserTime + 1; ++index) {
        const auto field = nextField(rest);
        if (!field || field->empty()) return std::nullopt;
        bool read = true;
        if (index == 0) {
            if (field->size() != 1) return std::nullopt;
            stat.state = field->front();
        } else if (index == 1) {
            read = readNumber(*field, stat.parent);
        } else if (index == kUserTime) {
            read = readNumber(*field, user);
        } else if (index == kUserTime + 1) {
            read = readNumber(*field, system);
        }
        if (!read) return std::nullopt;
    }
    stat.cpuTicks = user + system;
    return stat;
}

std::vector<pid_t> descendantsNamed(pid_t root, std::string_view prefix) {
    std::map<pid_t, ProcessStat> processes;
    if (DIR* proc = ::opendir("/proc")) {
        while (const dirent* entry = ::readdir(proc)) {
            pid_t pid = 0;
            if (!readNumber(std::string_view(entry->d_name), pid)) continue;
            // It may have ended since the folder was listed.
            if (auto stat = statAt("/proc/" + std::string(entry->d_name) + "/stat")) processes[pid] = std::move(*stat);
        }
        ::closedir(proc);
    }
    std::vector<pid_t> found;
    for (const auto& [pid, stat] : processes) {
        if (!stat.name.starts_with(prefix)) continue;
        // A chain is at most as long as the processes are many; a reading taken while processes
        // came and went may hold a loop.
        std::size_t steps = 0;
        for (pid_t up = stat.parent; up > 0 && steps <= processes.size(); ++steps) {
            if (up == root) {
                found.push_back(pid);
                break;
            }
            const auto parent = processes.find(up);
            if (parent == processes.end()) break;
            up = parent->second.parent;
        }
    }
    return found;
}

std::optional<ProcessStat> mainThreadStat(pid_t pid) {
    const std::string id = std::to_string(pid);
    return statAt("/proc/" + id + "/task/" + id + "/stat");
}

}  // namespace tamsel::platform
