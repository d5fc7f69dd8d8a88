// The front of the record of every constrained container and data set (data sets, data stacks,
// model stacks, ...): the class version of the record's interface, then the constrained-entity
// base record ("Name" and "Notes" as setting handle records, then the constraint map), which is
// handed that version.
#pragma once

#include <cstdint>

#include "tavrel/core/entities/constrained_entity_i.hpp"
#include "tavrel/serialization/archives.hpp"
#include "tavrel/serialization/class_version.hpp"

namespace tavrel::core::entities {

// The base's own record, called without the virtual dispatch: the implementations' overrides
// are what call these.
template <class Interface>
void save_base_record(cereal::BinaryOutputArchive& archive, const constrained_entity_i& entity) {
    const std::uint32_t version = serialization::save_class_version<Interface>(archive);
    entity.constrained_entity_i::save(archive, version);
}

template <class Interface>
void load_base_record(cereal::BinaryInputArchive& archive, constrained_entity_i& entity) {
    const std::uint32_t version = serialization::load_class_version<Interface>(archive);
    entity.constrained_entity_i::load(archive, version);
}

}  // namespace tavrel::core::entities
