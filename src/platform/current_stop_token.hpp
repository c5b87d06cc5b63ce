#pragma once

// The stop token of the work the calling thread runs for a ThreadOwner (platform/thread_owner.hpp),
// for code far below that work that blocks on something outside the process and is handed no token
// (the keychain's calls): it ends when the work is asked to stop. On any other thread, a token
// that is never stopped.

#include <stop_token>

namespace tamsel::platform {

std::stop_token currentStopToken() noexcept;

}  // namespace tamsel::platform
