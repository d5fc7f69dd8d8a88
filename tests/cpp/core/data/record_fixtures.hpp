// Helpers for the data-set record tests: the bytes that records are made of, what one fresh
// archive holds after a write, and a handle read back as the handle record reader binds it.
#pragma once

#include <cstdint>
#include <cstring>
#include <functional>
#include <sstream>
#include <string>

#include "tavrel/serialization/archives.hpp"
#include "tavrel/serialization/handle_records.hpp"

namespace tavrel_test {

// A string as records hold it: a u64 byte count, then the bytes.
inline std::string text_record(const std::string& text) {
    std::string bytes(8, '\0');
    const std::uint64_t length = text.size();
    std::memcpy(bytes.data(), &length, 8);
    return bytes + text;
}

inline std::string u64(std::uint64_t value) {
    std::string bytes(8, '\0');
    std::memcpy(bytes.data(), &value, 8);
    return bytes;
}

// The bytes written by `write` into one fresh archive.
inline std::string written(const std::function<void(cereal::BinaryOutputArchive&)>& write) {
    std::ostringstream out;
    {
        cereal::BinaryOutputArchive archive(out);
        write(archive);
    }
    return out.str();
}

template <class Handle>
std::string handle_bytes(const Handle& handle) {
    return written([&](cereal::BinaryOutputArchive& archive) { tavrel::serialization::save_handle(archive, handle); });
}

template <class Handle>
Handle read_handle(const std::string& bytes) {
    std::istringstream in(bytes);
    cereal::BinaryInputArchive archive(in);
    Handle handle;
    tavrel::serialization::load_entity_handle(archive, handle);
    return handle;
}

}  // namespace tavrel_test
