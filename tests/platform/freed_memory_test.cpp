#include "platform/freed_memory.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

// Resident memory of this process, in bytes.
long residentBytes() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.starts_with("VmRSS:")) return std::stol(line.substr(6)) * 1024;
    }
    return -1;
}

}  // namespace

// What a worker thread that parsed a large document leaves behind: many small blocks, all freed but
// one at the top of its heap, so the C library cannot hand the space back on its own.
TEST(FreedMemory, AWorkerThreadsFreedHeapGoesBackToTheSystem) {
    constexpr std::size_t kBlock = 4096;
    constexpr std::size_t kTotal = 96u << 20;
    void* pinned = nullptr;
    std::thread([&] {
        std::vector<void*> blocks;
        for (std::size_t made = 0; made < kTotal; made += kBlock) {
            void* block = std::malloc(kBlock);
            std::memset(block, 1, kBlock);
            blocks.push_back(block);
        }
        pinned = std::malloc(kBlock);
        std::memset(pinned, 1, kBlock);
        // The blocks' writes are seen, so the compiler keeps them.
        asm volatile("" : : "r"(blocks.data()), "r"(pinned) : "memory");
        for (void* block : blocks) std::free(block);
    }).join();

    const long before = residentBytes();
    tamsel::platform::returnFreedMemory();
    const long after = residentBytes();
    std::free(pinned);

    ASSERT_GT(before, 0);
    EXPECT_GT(before - after, static_cast<long>(kTotal / 2)) << "resident before " << before << ", after " << after;
}
