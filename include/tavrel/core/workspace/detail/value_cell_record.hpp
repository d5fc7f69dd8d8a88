// The value cell of a variable in a session archive: a u32 id numbered by the archive's one
// counter, shared with the pointer records (0: no cell; bit 31 set: the cell's first occurrence,
// followed by its double; otherwise a cell written earlier), so that variables sharing a cell
// when written share one again when read.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <typeinfo>

#include "tavrel/serialization/archives.hpp"

namespace tavrel::core::workspace::detail {

inline void save_value_cell(cereal::BinaryOutputArchive& archive, const std::shared_ptr<double>& cell) {
    const std::uint32_t id = archive.registerSharedPointer(std::shared_ptr<const void>(cell));
    archive(id);
    if (id & cereal::detail::msb_32bit) archive(*cell);
}

// Read cells are entered in the input archive's table of the pointer records, under the cell's
// type: one table for every number of the archive, so that a number can only ever yield what it
// was given to. A pointer record that names a cell finds no implementation there and fails; a
// cell id that names an implementation, or a value of cereal's own shared-pointer records,
// fails here. cereal's own reader would cast whatever the number names to a cell.
inline std::size_t value_cell_type_hash() { return typeid(double).hash_code(); }

inline void load_value_cell(cereal::BinaryInputArchive& archive, std::shared_ptr<double>& cell) {
    std::uint32_t id = 0;
    archive(id);
    auto& objects = archive.pointer_tables().objects;
    if (id == 0) {
        cell.reset();
        return;
    }
    if (id & cereal::detail::msb_32bit) {
        auto read = std::make_shared<double>(0.0);
        archive(*read);
        objects[id & ~cereal::detail::msb_32bit] =
            serialization::detail::loaded_object{read, read.get(), value_cell_type_hash(), false};
        cell = std::move(read);
        return;
    }
    const auto known = objects.find(id);
    if (known == objects.end()) {
        // cereal's own message when nothing has that number.
        archive.getSharedPointer(id);
    } else if (known->second.type_hash == value_cell_type_hash()) {
        cell = std::static_pointer_cast<double>(known->second.owner);
        return;
    }
    throw cereal::Exception("Value cell record refers to object " + std::to_string(id) + ", which is not a value cell");
}

}  // namespace tavrel::core::workspace::detail
