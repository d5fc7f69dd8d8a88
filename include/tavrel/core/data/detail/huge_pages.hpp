// Advice for large fresh buffers that are about to be filled in one go.
#pragma once

#include <sys/mman.h>

#include <cstddef>
#include <cstdint>

namespace tavrel::core::data::detail {

// The size of a transparent huge page on x86-64, 2 MiB.
inline constexpr std::size_t huge_page = std::size_t(1) << 21;

// Asks the kernel to back the huge-page-aligned part of [memory, memory + bytes) with huge pages
// before it is first written: filling tens of megabytes of fresh memory page by page costs more
// than parsing them. Only advice: without transparent huge pages nothing changes.
inline void advise_huge_pages(void* memory, std::size_t bytes) noexcept {
    const std::uintptr_t begin = (reinterpret_cast<std::uintptr_t>(memory) + huge_page - 1) & ~(huge_page - 1);
    const std::uintptr_t end = (reinterpret_cast<std::uintptr_t>(memory) + bytes) & ~(huge_page - 1);
    if (end > begin) ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
}

}  // namespace tavrel::core::data::detail
