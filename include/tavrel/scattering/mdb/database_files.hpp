// The two database files: the elements file (the element table) and the materials file (the
// record store). Both are whole archives of their own, so object numbers and class versions
// are per file: a factor shared by two element records is stored once and loads back shared.
// Here are their records and the rule by which a loaded materials file is named.
#pragma once

// Python's header goes first (through the entity base): it fixes feature macros that the
// standard headers read.
#include "tavrel/scattering/mdb/element_db.hpp"

#include <string>
#include <vector>

#include "tavrel/scattering/mdb/detail/keyed_table_record.hpp"
#include "tavrel/scattering/mdb/materials_db.hpp"
#include "tavrel/scattering/mdb/record.hpp"
#include "tavrel/serialization/archives.hpp"
#include "tavrel/serialization/class_version.hpp"
#include "tavrel/serialization/handle_records.hpp"

namespace tavrel::scattering::mdb {

// The elements file: the table's class version, a u64 count, then each entry's key (string)
// and the element record's handle record, in the table's iteration order.
inline void save_elements_file(cereal::BinaryOutputArchive& archive, const element_db_t& table) {
    serialization::save_class_version<element_db_t>(archive);
    detail::save_keyed_table(archive, table,
                             [](auto& out, const element_info_t& record) { serialization::save_handle(out, record); });
}

// Into an emptied table, entry by entry; a key met again keeps its first record. A file that
// ends early leaves the entries read before.
inline void load_elements_file(cereal::BinaryInputArchive& archive, element_db_t& table) {
    serialization::load_class_version<element_db_t>(archive);
    detail::load_keyed_table(archive, table,
                             [](auto& in, element_info_t& record) { serialization::load_entity_handle(in, record); });
}

namespace detail {

inline void save_record_list(cereal::BinaryOutputArchive& archive, const std::vector<record_t>& records) {
    archive(cereal::make_size_tag(static_cast<cereal::size_type>(records.size())));
    for (const record_t& record : records) save_record_handle(archive, record);
}

// Grows while reading: a stored count is never allocated ahead of its records.
inline void load_record_list(cereal::BinaryInputArchive& archive, std::vector<record_t>& records) {
    cereal::size_type count = 0;
    archive(cereal::make_size_tag(count));
    records.clear();
    for (cereal::size_type i = 0; i < count; ++i) {
        records.emplace_back();
        load_record_handle(archive, records.back());
    }
}

}  // namespace detail

// The materials file: the store's class version, the crystal, amorph and alloy records (a u64
// count and handle records each; the record handle's class version stands before the first
// record of the file, whichever list holds it), then the three name lists (a u64 count and
// strings each).
inline void save_materials_file(cereal::BinaryOutputArchive& archive, const materials_db_t& store) {
    serialization::save_class_version<materials_db_t>(archive);
    detail::save_record_list(archive, store.crystals);
    detail::save_record_list(archive, store.amorphs);
    detail::save_record_list(archive, store.alloys);
    archive(store.crystal_names, store.amorph_names, store.alloy_names);
}

// Into an emptied store, list by list in file order. The name lists are taken as they stand,
// also when they do not match the record lists (the record search never reads past a list).
inline void load_materials_file(cereal::BinaryInputArchive& archive, materials_db_t& store) {
    serialization::load_class_version<materials_db_t>(archive);
    detail::load_record_list(archive, store.crystals);
    detail::load_record_list(archive, store.amorphs);
    detail::load_record_list(archive, store.alloys);
    archive(store.crystal_names, store.amorph_names, store.alloy_names);
}

// The name a materials file loaded from path with directory dir is kept under, which a session
// stores: the rest of path after dir, less every leading '/' and '\', when path lies in dir;
// otherwise path itself. Path lies in dir when it begins with dir and dir ends there at a path
// boundary: dir is empty or ends with a separator, or path ends there or goes on with one (so
// /data/db/m.db lies in /data/db but not in /data/d).
inline std::string stored_materials_name(const std::string& path, const std::string& dir) {
    const auto separator = [](char c) { return c == '/' || c == '\\'; };
    if (path.compare(0, dir.size(), dir) != 0) return path;
    const bool at_boundary = dir.empty() || separator(dir.back()) || path.size() == dir.size() ||
                             separator(path[dir.size()]);
    if (!at_boundary) return path;
    std::size_t rest = dir.size();
    while (rest < path.size() && separator(path[rest])) ++rest;
    return path.substr(rest);
}

}  // namespace tavrel::scattering::mdb
