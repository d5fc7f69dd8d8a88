// The record of a hash table keyed by a number or a name: a u64 count, then each entry's key and
// value, in the table's iteration order.
#pragma once

#include <cstdint>
#include <utility>

#include "tavrel/serialization/archives.hpp"

namespace tavrel::scattering::mdb::detail {

template <class Table, class SaveValue>
void save_keyed_table(cereal::BinaryOutputArchive& archive, const Table& table, SaveValue save_value) {
    archive(cereal::make_size_tag(static_cast<cereal::size_type>(table.size())));
    for (const auto& [key, value] : table) {
        archive(key);
        save_value(archive, value);
    }
}

// The table is emptied once its count is read and then filled entry by entry, never sized by
// the stored count: each entry must be there in the stream before the next is read. A key met
// again keeps its first entry. A record that ends early leaves the entries read before it.
template <class Table, class LoadValue>
void load_keyed_table(cereal::BinaryInputArchive& archive, Table& table, LoadValue load_value) {
    cereal::size_type count = 0;
    archive(cereal::make_size_tag(count));
    table.clear();
    for (cereal::size_type i = 0; i < count; ++i) {
        typename Table::key_type key{};
        archive(key);
        typename Table::mapped_type value{};
        load_value(archive, value);
        table.emplace(std::move(key), std::move(value));
    }
}

}  // namespace tavrel::scattering::mdb::detail
