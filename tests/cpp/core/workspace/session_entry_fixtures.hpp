// What the tests of loaded graphs share: a session record whose entries stand in an order of the
// test's choosing (a project writes them in its hash table's order), each written through its
// row as the project writes it, and the entity views of a project's entries in key order.
#pragma once

#include <algorithm>
#include <any>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "core/workspace/session_fixtures.hpp"

namespace tavrel_test {

using session_entry = std::pair<std::string, entity_interface*>;

// A project record at class version 1: "Author" and "Notes", the entries in the order given,
// four empty value maps.
inline std::string session_record(const std::vector<session_entry>& entries) {
    const setting_t author = tavrel::setting<std::string>("Author", "", "", false);
    const setting_t notes = tavrel::setting<std::string>("Notes", "", "", false);
    return written([&](cereal::BinaryOutputArchive& archive) {
        tavrel::save_setting_handle(archive, author);
        tavrel::save_setting_handle(archive, notes);
        archive(static_cast<std::uint64_t>(entries.size()));
        for (const auto& [key, view] : entries) {
            const session_entity_serializer* row =
                tavrel::core::workspace::session_entity_row_of_type(typeid(*view));
            std::any slot;
            row->store(*view, slot);
            archive(key, row->type_id);
            row->save(archive, slot);
        }
        for (int map = 0; map < 4; ++map) archive(std::uint64_t(0));
    });
}

// The entity views of the project's entries, by key. The project hands out its map read-only;
// the views are for walking, which changes nothing.
inline std::vector<entity_interface*> entry_views(project_t& project) {
    std::vector<std::pair<std::string, entity_interface*>> keyed;
    for (const auto& [key, slot] : project_of(project).entities()) {
        const session_entity_serializer* row = tavrel::core::workspace::session_entity_row_of_type(*slot.type);
        keyed.emplace_back(key, row->iface_cast(const_cast<std::any&>(slot.value)));
    }
    std::sort(keyed.begin(), keyed.end());
    std::vector<entity_interface*> views;
    for (const auto& entry : keyed) views.push_back(entry.second);
    return views;
}

}  // namespace tavrel_test
