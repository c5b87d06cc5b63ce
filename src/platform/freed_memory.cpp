#include "platform/freed_memory.hpp"

#include <malloc.h>

#include <stop_token>

#include "platform/thread_owner.hpp"

namespace tamsel::platform {

void returnFreedMemory() {
    malloc_trim(0);
}

void returnFreedMemoryInBackground() {
    // Refused once the application is stopping its threads: the process is about to end anyway.
    backgroundThreads().start([](const std::stop_token&) { returnFreedMemory(); });
}

}  // namespace tamsel::platform
