// The cost of the walks over what an archive has read, counted once per implementation. A
// loaded graph can hold one member through many back-references, and a chain of entities each
// over the one below can be spelled through back-references or through records read one after
// another, so a few kilobytes can make every later walk visit billions of entities; a graph
// whose walks go beyond the bounds of walk_extent is refused while it is read. Each entity that
// a pointer record creates is counted when its handle record has been read, from the counts of
// its children, which were read before it; the archive keeps the counts, so the whole check
// takes one step per child occurrence in the file.
#pragma once

#include <cstddef>
#include <unordered_map>

#include "tavrel/core/entities/entity_interface.hpp"
#include "tavrel/core/entities/event_dispatcher_interface.hpp"
#include "tavrel/serialization/detail/pointer_tables.hpp"
#include "tavrel/serialization/detail/walk_extent.hpp"

namespace tavrel::serialization::detail {

inline constexpr const char* costly_walk_message =
    "A loaded entity's parameter or variable walk would visit more than 1048576 entities";
inline constexpr const char* deep_nesting_message = "A loaded entity nests more than 24 levels of entities";

// The count is that of the default walks (each child's own walk, and each grandchild's), which
// no walk of the system exceeds. Objects that the archive created are kept in its table by
// their identity, and held there, so no other object takes their address while it lives.
// Objects it did not create (what a default-constructed implementation holds of its own) are
// counted again by each count that meets them.
class walk_counter {
public:
    explicit walk_counter(const std::unordered_map<std::size_t, counted_entity>& archive_counts)
        : m_archive_counts(archive_counts) {}

    // The walk from the implementation `loaded`, whose children have all been read.
    template <class Implementation>
    walk_extent of_implementation(Implementation& loaded) {
        children_sum sum{*this, walk_extent{}, 1, false};
        children_sum* const summing = &sum;
        loaded.iterate_entities([summing](core::entity_interface* child) { summing->add(*child); }, 0);
        return sum.extent;
    }

private:
    // An entity further below the counted one than this puts the counted one beyond the
    // nesting bound, so a count that goes deeper stops there; this also bounds the recursion.
    static constexpr std::size_t max_depth = walk_extent::max_nesting - 1;

    // Sums the children as a walk hands them out, skipping the handle a handle's walk hands
    // out first. Reached through one pointer, so that the visitor fits in the function
    // object's own storage and the walk's copies of it allocate nothing.
    struct children_sum {
        walk_counter& counter;
        walk_extent extent;
        std::size_t depth;  // of the children
        bool skip_next;

        void add(core::entity_interface& child) {
            if (skip_next) {
                skip_next = false;
                return;
            }
            extent.add_child(counter.of_handle(child, depth));
        }
    };

    walk_extent of_handle(core::entity_interface& handle, std::size_t depth) {
        if (depth > max_depth) return walk_extent::beyond_the_bounds();
        auto* const dispatcher = dynamic_cast<core::event_dispatcher_interface_t*>(&handle);
        const std::size_t identity = dispatcher != nullptr ? dispatcher->get_hash_int() : 0;
        if (dispatcher != nullptr) {
            const auto counted = m_archive_counts.find(identity);
            if (counted != m_archive_counts.end()) return counted->second.extent;
            const auto met = m_other_counts.find(identity);
            if (met != m_other_counts.end()) return met->second;
        }
        children_sum sum{*this, walk_extent{}, depth + 1, true};
        children_sum* const summing = &sum;
        handle.iterate_entities([summing](core::entity_interface* child) { summing->add(*child); }, 1);
        if (dispatcher != nullptr) m_other_counts.emplace(identity, sum.extent);
        return sum.extent;
    }

    const std::unordered_map<std::size_t, counted_entity>& m_archive_counts;
    std::unordered_map<std::size_t, walk_extent> m_other_counts;
};

}  // namespace tavrel::serialization::detail
