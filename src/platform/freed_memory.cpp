#include "platform/freed_memory.hpp"

#include <malloc.h>

namespace tamsel::platform {

void returnFreedMemory() {
    malloc_trim(0);
}

}  // namespace tamsel::platform
