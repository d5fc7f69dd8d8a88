// The live heap bytes of the program and their peak: the global allocation functions replaced
// by ones that take their memory from malloc and count what malloc hands out. Included by the
// one unit of a benchmark program that reads the figures (the replacements are defined here,
// once per program).
#pragma once

#include <malloc.h>

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <new>

namespace tavrel_bench {

inline std::atomic<std::size_t> live_heap_bytes{0};
inline std::atomic<std::size_t> peak_heap_bytes{0};

// The peak from here on starts at what is live now.
inline void reset_heap_peak() { peak_heap_bytes.store(live_heap_bytes.load()); }

}  // namespace tavrel_bench

// Kept out of line: inlined beside a new-expression, the free would look mismatched to the
// compiler's checks.
__attribute__((noinline)) void* operator new(std::size_t size) {
    void* memory = std::malloc(size == 0 ? 1 : size);
    if (memory == nullptr) throw std::bad_alloc();
    const std::size_t live = tavrel_bench::live_heap_bytes.fetch_add(malloc_usable_size(memory)) +
                             malloc_usable_size(memory);
    std::size_t peak = tavrel_bench::peak_heap_bytes.load();
    while (live > peak && !tavrel_bench::peak_heap_bytes.compare_exchange_weak(peak, live)) {
    }
    return memory;
}
__attribute__((noinline)) void* operator new[](std::size_t size) { return operator new(size); }
__attribute__((noinline)) void operator delete(void* memory) noexcept {
    if (memory == nullptr) return;
    tavrel_bench::live_heap_bytes.fetch_sub(malloc_usable_size(memory));
    std::free(memory);
}
__attribute__((noinline)) void operator delete[](void* memory) noexcept { operator delete(memory); }
__attribute__((noinline)) void operator delete(void* memory, std::size_t) noexcept { operator delete(memory); }
__attribute__((noinline)) void operator delete[](void* memory, std::size_t) noexcept { operator delete(memory); }
