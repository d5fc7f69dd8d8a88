// The input archive's own tables for the polymorphic pointer records.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <unordered_map>

#include "tavrel/serialization/detail/walk_extent.hpp"

namespace tavrel::serialization::detail {

// An object created by a pointer record: the owner, the address of the complete object and the
// type hash it was registered under, so that a later reference can be checked against the
// interface it is read for.
struct loaded_object {
    std::shared_ptr<void> owner;
    void* object = nullptr;
    std::size_t type_hash = 0;
    bool loading = false;  // while its own load runs
};

// The cost of the walks from an entity that the archive created, with the entity itself: held,
// so that no other object takes its address while the archive's counts go by it (`objects` lets
// go of an object when a crafted record numbers another one alike).
struct counted_entity {
    walk_extent extent;
    std::shared_ptr<const void> entity;
};

struct interface_key {
    std::size_t type_hash;
    std::size_t interface_hash;
    bool operator==(const interface_key& other) const {
        return type_hash == other.type_hash && interface_hash == other.interface_hash;
    }
};

struct interface_key_hash {
    std::size_t operator()(const interface_key& key) const {
        return key.type_hash ^ (key.interface_hash + 0x9e3779b97f4a7c15ull + (key.type_hash << 6) + (key.type_hash >> 2));
    }
};

// Kept apart from cereal's own shared-pointer table: a record of cereal's (a plain shared
// value) can then never be handed out as an implementation, nor an implementation as such a
// value.
struct input_pointer_tables {
    std::unordered_map<std::uint32_t, loaded_object> objects;
    // Class version read for each type hash in this archive.
    std::unordered_map<std::size_t, std::uint32_t> versions;
    // Offset from a complete object of a type to its sub-object of an interface, or none when
    // the type does not implement it; found once per pair and archive.
    std::unordered_map<interface_key, std::ptrdiff_t, interface_key_hash> interface_offsets;
    static constexpr std::ptrdiff_t not_implemented = PTRDIFF_MIN;
    // How many first-occurrence records are being read inside one another.
    std::size_t nesting = 0;
    // Whether the last pointer record read created its object (the object's first occurrence
    // in the archive), and whether it referred back to an object whose own load is still
    // running, which makes that object contain itself.
    bool last_read_created = false;
    bool last_read_refers_to_loading_object = false;
    // The cost of the walks from each entity created here, by identity (loaded_walks.hpp).
    std::unordered_map<std::size_t, counted_entity> walk_extents;
};

// Far deeper than any object tree the system builds, and shallow enough that a crafted chain of
// records ends in an error, not in a stack overflow.
inline constexpr std::size_t max_record_nesting = 256;

// One level of nesting for as long as it lives, also when the load inside it throws.
class nesting_level {
public:
    explicit nesting_level(std::size_t& nesting) : m_nesting(nesting) { ++m_nesting; }
    ~nesting_level() { --m_nesting; }
    nesting_level(const nesting_level&) = delete;
    nesting_level& operator=(const nesting_level&) = delete;

private:
    std::size_t& m_nesting;
};

}  // namespace tavrel::serialization::detail
