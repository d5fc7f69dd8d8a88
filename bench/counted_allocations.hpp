// Every allocation of the program, counted: the global allocation functions replaced by ones
// that count and take their memory from malloc. Included by the one unit of a benchmark program
// that reads the count (the replacements are defined here, once per program).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <new>

namespace tavrel_bench {

inline std::atomic<std::size_t> allocations{0};

}  // namespace tavrel_bench

// Kept out of line: inlined beside a new-expression, the free would look mismatched to the
// compiler's checks.
__attribute__((noinline)) void* operator new(std::size_t size) {
    tavrel_bench::allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* memory = std::malloc(size == 0 ? 1 : size)) return memory;
    throw std::bad_alloc();
}
__attribute__((noinline)) void* operator new[](std::size_t size) { return operator new(size); }
__attribute__((noinline)) void operator delete(void* memory) noexcept { std::free(memory); }
__attribute__((noinline)) void operator delete[](void* memory) noexcept { std::free(memory); }
__attribute__((noinline)) void operator delete(void* memory, std::size_t) noexcept { std::free(memory); }
__attribute__((noinline)) void operator delete[](void* memory, std::size_t) noexcept { std::free(memory); }
