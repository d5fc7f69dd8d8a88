// The place of a virtual operation in its class's table of virtual operations, for the tests of
// interfaces whose implementations in other modules rely on that order. Under the Itanium C++
// ABI (GCC and Clang on Linux) a pointer to a virtual member function holds 1 plus the byte
// offset of the operation's entry in the table.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <stdexcept>

#if !defined(__GXX_ABI_VERSION)
#error "vtable_index reads pointers to member functions as the Itanium C++ ABI lays them out"
#endif

namespace tavrel_test {

template <class Member>
std::ptrdiff_t vtable_index(Member member) {
    static_assert(sizeof(Member) == 2 * sizeof(std::ptrdiff_t), "a pointer to a member function of the Itanium ABI");
    std::ptrdiff_t words[2];
    std::memcpy(words, &member, sizeof words);
    if ((words[0] & 1) == 0) throw std::logic_error("not a virtual operation");
    return (words[0] - 1) / static_cast<std::ptrdiff_t>(sizeof(void*));
}

}  // namespace tavrel_test
