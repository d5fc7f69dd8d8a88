// What a tree walk hands out, as the identities of the entities in walk order: the same for a
// handle's walk and an implementation's.
#pragma once

#include <cstddef>
#include <vector>

#include "tavrel/core/entities/entity_interface.hpp"
#include "tavrel/core/entities/event_dispatcher_interface.hpp"

namespace tavrel_test {

template <class Walkable>
std::vector<std::size_t> walked_identities(Walkable& walkable, int depth) {
    std::vector<std::size_t> visited;
    walkable.iterate_entities(
        [&visited](tavrel::core::entity_interface* entity) {
            visited.push_back(dynamic_cast<tavrel::core::event_dispatcher_interface_t&>(*entity).get_hash_int());
        },
        depth);
    return visited;
}

}  // namespace tavrel_test
