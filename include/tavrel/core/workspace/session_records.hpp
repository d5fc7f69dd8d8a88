// The records of a project's maps. The entity map: a u64 count, then per entry its key, the
// type id of its row and the row's handle record. A value map: a u64 count, then per entry its
// key and its value: a variable (its class version in the first variable entry of the archive,
// name, listed flag, value cell) or an array record. Entries follow the maps' iteration order.
//
// Session files are outside input: nothing is sized from a stored count, and a key met twice
// keeps its first entry while the second is still read whole.
#pragma once

// Python's header goes first (through the entity handles): it fixes feature macros that the
// standard headers read.
#include "tavrel/core/workspace/session_entity_table.hpp"

#include <any>
#include <complex>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <utility>

#include "tavrel/core/data/array.hpp"
#include "tavrel/core/entities/errors.hpp"
#include "tavrel/core/entities/variable.hpp"
#include "tavrel/core/workspace/detail/value_cell_record.hpp"
#include "tavrel/serialization/archives.hpp"
#include "tavrel/serialization/array_records.hpp"
#include "tavrel/serialization/class_version.hpp"

namespace tavrel::core::workspace {

using session_entity_map = std::unordered_map<std::string, session_entity_slot>;

namespace detail {

inline constexpr const char* save_not_registered_message = "session entity type not registered for save";
inline constexpr const char* load_not_registered_message = "session entity type not registered for load";

inline void save_session_value(cereal::BinaryOutputArchive& archive, const variable_t& variable) {
    serialization::save_class_version<variable_t>(archive);
    archive(variable.m_name, variable.m_listed);
    save_value_cell(archive, variable.m_value);
}

// With the id 0 the variable keeps no cell; variable_t refuses to read or write through it.
inline void load_session_value(cereal::BinaryInputArchive& archive, variable_t& variable) {
    serialization::load_class_version<variable_t>(archive);
    archive(variable.m_name, variable.m_listed);
    load_value_cell(archive, variable.m_value);
}

template <class E>
void save_session_value(cereal::BinaryOutputArchive& archive, const array_t<E>& array) {
    serialization::save_array(archive, array);
}

template <class E>
void load_session_value(cereal::BinaryInputArchive& archive, array_t<E>& array) {
    serialization::load_array(archive, array);
}

}  // namespace detail

// A key whose slot's type has no row fails after the key is written: the archive is then
// unusable, as after every failed save.
inline void save_session_entities_map(cereal::BinaryOutputArchive& archive, const session_entity_map& map) {
    archive(static_cast<std::uint64_t>(map.size()));
    for (const auto& [key, slot] : map) {
        archive(key);
        const session_entity_serializer* row = slot.type ? session_entity_row_of_type(*slot.type) : nullptr;
        if (row == nullptr || row->save == nullptr) tavrel_throw(detail::save_not_registered_message);
        archive(row->type_id);
        row->save(archive, slot.value);
    }
}

// Each entity is read through its row's load: bound to its children, its settings and the
// archive's observer. On failure the map holds the entries read before.
inline void load_session_entities_map(cereal::BinaryInputArchive& archive, session_entity_map& map) {
    map.clear();
    std::uint64_t count = 0;
    archive(count);
    for (std::uint64_t entry = 0; entry < count; ++entry) {
        std::string key;
        archive(key);
        std::uint64_t type_id = 0;
        archive(type_id);
        const session_entity_serializer* row = session_entity_row_of_id(type_id);
        tavrel_assert(row != nullptr && row->load != nullptr, detail::load_not_registered_message);
        session_entity_slot slot{row->type, std::any()};
        row->load(archive, slot.value);
        map.emplace(std::move(key), std::move(slot));
    }
}

template <class V>
void save_session_value_map(cereal::BinaryOutputArchive& archive, const std::unordered_map<std::string, V>& map) {
    archive(static_cast<std::uint64_t>(map.size()));
    for (const auto& [key, value] : map) {
        archive(key);
        detail::save_session_value(archive, value);
    }
}

// For variable_t, array_t<double>, array_t<bool> and array_t<std::complex<double>>. On failure
// the map holds the entries read before.
template <class V>
void load_session_value_map(cereal::BinaryInputArchive& archive, std::unordered_map<std::string, V>& map) {
    map.clear();
    std::uint64_t count = 0;
    archive(count);
    for (std::uint64_t entry = 0; entry < count; ++entry) {
        std::string key;
        archive(key);
        V value;
        detail::load_session_value(archive, value);
        map.emplace(std::move(key), value);
    }
}

}  // namespace tavrel::core::workspace
