#pragma once

// The most heap bytes live at once, counted by this program's own operator new and delete: exact,
// whatever the allocator keeps for later. Include it in one source file of a bench only, since it
// replaces the global allocation functions.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <string>

#include "measuring.hpp"

namespace tamsel::bench {

inline std::atomic<std::size_t> gHeapLive{0};
inline std::atomic<std::size_t> gHeapPeak{0};

namespace heap_detail {

inline void noteAllocated(std::size_t size) {
    const std::size_t live = gHeapLive.fetch_add(size, std::memory_order_relaxed) + size;
    std::size_t peak = gHeapPeak.load(std::memory_order_relaxed);
    while (live > peak && !gHeapPeak.compare_exchange_weak(peak, live, std::memory_order_relaxed)) {
    }
}

// Each block carries its size in front, so delete knows what to take off the count.
constexpr std::size_t kHeader = alignof(std::max_align_t);

inline void* allocate(std::size_t size) {
    void* block = std::malloc(size + kHeader);
    if (block == nullptr) {
        throw std::bad_alloc();
    }
    *static_cast<std::size_t*>(block) = size;
    noteAllocated(size);
    return static_cast<char*>(block) + kHeader;
}

inline void release(void* pointer) noexcept {
    if (pointer == nullptr) {
        return;
    }
    void* block = static_cast<char*>(pointer) - kHeader;
    gHeapLive.fetch_sub(*static_cast<std::size_t*>(block), std::memory_order_relaxed);
    std::free(block);
}

}  // namespace heap_detail

// The heap's peak above the level when it was made: it starts a new peak measurement.
class HeapPeakAboveStart {
public:
    HeapPeakAboveStart() : start_(gHeapLive.load()) { gHeapPeak.store(start_); }
    double bytes() const { return static_cast<double>(gHeapPeak.load() - start_); }

private:
    std::size_t start_;
};

// Runs `run` (one request built and sent; it answers a failure's text, or an empty one) once an
// iteration and reports the heap's and the resident set's peaks above the start against the
// media's size in bytes.
template <class Run>
void measurePeaks(benchmark::State& state, double media, Run run) {
    constexpr double kMiB = 1024.0 * 1024.0;
    double heapPeak = 0;
    double rssPeak = 0;
    for (auto _ : state) {
        const HeapPeakAboveStart heap;
        const PeakAboveStart resident;
        if (const std::string failure = run(); !failure.empty()) {
            state.SkipWithError(failure.c_str());
            return;
        }
        heapPeak = std::max(heapPeak, heap.bytes());
        if (resident.reset()) {
            rssPeak = std::max(rssPeak, resident.bytes());
        }
    }
    state.counters["media_MiB"] = media / kMiB;
    state.counters["heap_peak_MiB"] = heapPeak / kMiB;
    state.counters["rss_peak_MiB"] = rssPeak / kMiB;
    state.counters["heap_per_media"] = heapPeak / media;
    state.counters["rss_per_media"] = rssPeak / media;
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * media));
}

}  // namespace tamsel::bench

void* operator new(std::size_t size) {
    return tamsel::bench::heap_detail::allocate(size);
}
void* operator new[](std::size_t size) {
    return tamsel::bench::heap_detail::allocate(size);
}
void operator delete(void* pointer) noexcept {
    tamsel::bench::heap_detail::release(pointer);
}
void operator delete[](void* pointer) noexcept {
    tamsel::bench::heap_detail::release(pointer);
}
void operator delete(void* pointer, std::size_t) noexcept {
    tamsel::bench::heap_detail::release(pointer);
}
void operator delete[](void* pointer, std::size_t) noexcept {
    tamsel::bench::heap_detail::release(pointer);
}
