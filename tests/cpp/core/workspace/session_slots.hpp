// What the session table's tests share: a row by its place, a counter of the bindings made while
// it lives, and a slot written into and read from fresh archives.
#pragma once

#include <any>
#include <cstddef>
#include <functional>
#include <sstream>
#include <string>

#include "core/workspace/session_fixtures.hpp"

namespace tavrel_test {

inline const session_entity_serializer& row_of(std::size_t index) {
    return tavrel::core::workspace::session_entity_serializers[index];
}

// Connection ids drawn while it lives: every binding draws one.
class binding_counter {
public:
    binding_counter() : m_saved(tavrel::core::entities::detail::connection_id_source()) {
        tavrel::core::entities::detail::connection_id_source() = [this] { return ++m_count + 0x5e55'0000'0000ull; };
    }
    ~binding_counter() { tavrel::core::entities::detail::connection_id_source() = m_saved; }
    std::size_t count() const { return m_count; }

private:
    std::function<std::size_t()> m_saved;
    std::size_t m_count = 0;
};

inline std::string slot_bytes(const session_entity_serializer& row, const std::any& value) {
    return written([&](cereal::BinaryOutputArchive& archive) { row.save(archive, value); });
}

inline std::any loaded_slot(const session_entity_serializer& row, const std::string& bytes,
                            PyObject* observer = nullptr, const std::string& base_directory = std::string()) {
    std::istringstream in(bytes);
    cereal::BinaryInputArchive archive(in, base_directory, observer);
    std::any value;
    row.load(archive, value);
    return value;
}

}  // namespace tavrel_test
