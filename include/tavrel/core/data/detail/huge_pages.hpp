// Advice for large fresh buffers that are about to be filled in one go.
#pragma once

#include <sys/mman.h>

#include <cstddef>
#include <cstdint>

namespace tavrel::core::data::detail {

// Asks the kernel to back the 2 MiB-aligned part of [memory, memory + bytes) with huge pages
// before it is first written: filling tens of megabytes of fresh memory page by page costs more
// than parsing them. Only advice: without transparent huge pages nothing changes.
inline void advise_huge_pages(void* memory, std::size_t bytes) noexcept {
    constexpr std::uintptr_t huge_page = std::uintptr_t(1) << 21;
    const std::uintptr_t begin = (reinterpret_cast<std::uintptr_t>(memory) + huge_page - 1) & ~(huge_page - 1);
    const std::uintptr_t end = (reinterpret_cast<std::uintptr_t>(memory) + bytes) & ~(huge_page - 1);
    if (end > begin) ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
}

}  // namespace tavrel::core::data::detail
