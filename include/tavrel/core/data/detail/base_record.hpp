// The front of every data-set and data-stack record: the class version of the record's
// interface, then the constrained-entity part ("Name" and "Notes" as setting handle records,
// then the constraint map as a u64 count and its entries).
//
// The constrained-entity base does not write its own record yet, and constraint handles cannot
// be read or written here. Until it does, this writes the two settings and an empty map (the
// bytes of the base record of an entity without constraints) and refuses to read a record that
// holds constraints. Once the base writes its record, both functions hand the version to it.
#pragma once

#include <cstdint>
#include <string>

#include "tavrel/core/entities/constrained_entity_i.hpp"
#include "tavrel/core/entities/errors.hpp"
#include "tavrel/core/entities/setting.hpp"
#include "tavrel/serialization/archives.hpp"
#include "tavrel/serialization/class_version.hpp"

namespace tavrel::core::data::detail {

// "Name" and "Notes" are the settings that the constrained-entity walk hands out at depth 0,
// called without the virtual dispatch: implementations append their own after them.
template <class Visitor>
void visit_name_and_notes(const entities::constrained_entity_i& entity, Visitor&& visitor) {
    auto& mutable_entity = const_cast<entities::constrained_entity_i&>(entity);
    mutable_entity.entities::constrained_entity_i::iterate_settings(visitor, 0);
}

template <class Interface>
void save_base_record(cereal::BinaryOutputArchive& archive, const entities::constrained_entity_i& entity) {
    serialization::save_class_version<Interface>(archive);
    visit_name_and_notes(entity, [&archive](setting_t& setting) { save_setting_handle(archive, setting); });
    const std::uint64_t constraints = 0;
    archive(constraints);
}

template <class Interface>
void load_base_record(cereal::BinaryInputArchive& archive, entities::constrained_entity_i& entity) {
    serialization::load_class_version<Interface>(archive);
    visit_name_and_notes(entity, [&archive](setting_t& setting) { load_setting_handle(archive, setting); });
    std::uint64_t constraints = 0;
    archive(constraints);
    tavrel_assert(constraints == 0, "Record holds " + std::to_string(constraints) +
                                        " constraints; constraint records cannot be read by this module");
}

}  // namespace tavrel::core::data::detail
