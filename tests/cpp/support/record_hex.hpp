// Record layouts spelled out piece by piece as hex (two digits a byte, no separators), so a
// golden record reads like its definition: a version word, a string, a pointer id, raw numbers.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>

#include "support/hex_bytes.hpp"

namespace tavrel_test {

inline std::string hex(const std::string& bytes) { return to_hex(bytes, ""); }

inline std::string unhex(const std::string& text) { return from_hex(text); }

// A number's bytes as the archives write it (the machine's byte order, little-endian here).
template <class T>
std::string raw(T value) {
    std::string bytes(sizeof(T), '\0');
    std::memcpy(bytes.data(), &value, sizeof(T));
    return hex(bytes);
}

// A string: its u64 byte count, then its bytes.
inline std::string text(const std::string& value) { return raw<std::uint64_t>(value.size()) + hex(value); }

inline const std::string version0 = "00000000";
inline const std::string null_pointer = "00000000";

// The id of a pointer record met for the first time: bit 31 set.
inline std::string first_occurrence(std::uint32_t id) { return raw<std::uint32_t>(id | 0x80000000u); }

}  // namespace tavrel_test
