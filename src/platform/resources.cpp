#include "platform/resources.hpp"

#include <cstdlib>
#include <system_error>

namespace tamsel::platform {

std::filesystem::path resourceRoot() {
    if (const char* overridden = std::getenv("TAMSEL_RESOURCE_DIR"); overridden && *overridden) {
        return overridden;
    }
    std::error_code ec;
    const auto executable = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return std::filesystem::current_path() / "share" / "tamsel";
    return executable.parent_path().parent_path() / "share" / "tamsel";
}

std::filesystem::path walkthroughResources() {
    return resourceRoot() / "WalkthroughCanvas";
}

}  // namespace tamsel::platform
