// The table of storable handle types: one row per handle type that a project can hold, with the
// functions that put a handle of the type into a type-erased slot, write a slot, read a slot and
// view a slot's handle through the entity protocol. Projects find a row by the handle's type
// when they walk or write a slot, and by the id in the archive when they read one.
//
// The table is defined in exactly one unit of each binary (session_entity_serializers.hpp);
// this header only declares it.
#pragma once

// Python's header goes first (through the entity handles): it fixes feature macros that the
// standard headers read.
#include "tavrel/core/entities/entityt.hpp"

#include <any>
#include <cstdint>
#include <string>
#include <typeinfo>

#include "tavrel/core/entities/entity_interface.hpp"
#include "tavrel/core/entities/errors.hpp"
#include "tavrel/core/entities/implementation_access.hpp"
#include "tavrel/serialization/archives.hpp"
#include "tavrel/serialization/handle_records.hpp"

namespace tavrel::core::workspace {

// Six words, in this order: the framework's other modules read the rows of the data module's
// exported table by this layout.
struct session_entity_serializer {
    // The row's key for lookups by type: compared by type identity, never by address, so that a
    // handle made in another module (with its own type_info object) finds its row.
    const std::type_info* type;
    // The key written into archives: type->hash_code(), computed when the table is built.
    std::uint64_t type_id;
    void (*store)(entity_interface& entity, std::any& value);
    void (*save)(cereal::BinaryOutputArchive& archive, const std::any& value);
    void (*load)(cereal::BinaryInputArchive& archive, std::any& value);
    entity_interface* (*iface_cast)(std::any& value);
};

// What a project's entity map holds under a key: the row's type and one handle of that type by
// value, an ordinary copy that shares the implementation with every other handle of the object.
struct session_entity_slot {
    const std::type_info* type = nullptr;
    std::any value;
};

// Filled when the binary starts, in table order; never changed afterwards.
extern const session_entity_serializer session_entity_serializers[];
extern const std::uint64_t session_entity_serializer_count;

// The entity view of a handle, the one the walks hand out, iface_cast returns and store
// expects: the protocol as the handle's entity_t base carries it. A constrained handle carries
// a second one, through its constrained protocol; the table never uses that one.
template <class T>
entity_interface& entity_view(T& handle) {
    using entity_base = entity_t<typename T::interface_type>;
    return static_cast<entity_base&>(handle);
}

namespace detail {

inline constexpr const char* store_view_message =
    "session entity store: the entity is not the entity view of a handle of the row's type";

}  // namespace detail

// Puts a new T on the implementation of the handle whose view `entity` is into `value`, in place
// of what it held. Nothing is rebound and no observer is touched: the new handle is a plain
// second owner of the implementation. A view of any other handle, or the other view of a
// constrained handle, is refused and leaves `value` as it was.
template <class T>
void session_entity_store_slot(entity_interface& entity, std::any& value) {
    T* const handle = dynamic_cast<T*>(&entity);
    tavrel_assert(handle != nullptr && &entity_view(*handle) == &entity, detail::store_view_message);
    T stored;
    entities::implementation_access::pointer(stored) = entities::implementation_access::pointer(*handle);
    std::any replacement(std::move(stored));
    value.swap(replacement);
}

// The handle record of the T in `value`: T's class version (first time in the archive), then the
// pointer record of its implementation. std::bad_any_cast when `value` holds no T.
template <class T>
void session_entity_save_slot(cereal::BinaryOutputArchive& archive, const std::any& value) {
    serialization::save_handle(archive, std::any_cast<const T&>(value));
}

// Reads a handle record into a fresh T in `value`, through the reader of every entity handle
// record: the loaded implementation is bound to its children, its settings and the archive's
// observer. After a failure `value` holds a T that is not to be used.
template <class T>
void session_entity_load_slot(cereal::BinaryInputArchive& archive, std::any& value) {
    value = T();
    serialization::load_entity_handle(archive, *std::any_cast<T>(&value));
}

template <class T>
struct session_entity_iface_cast {
    // std::bad_any_cast when `value` holds no T.
    static entity_interface* get(std::any& value) { return &entity_view(std::any_cast<T&>(value)); }
};

// Linear scans, first row in table order wins; they allocate nothing.

inline const session_entity_serializer* session_entity_row_of_type(const std::type_info& type) noexcept {
    for (std::uint64_t row = 0; row < session_entity_serializer_count; ++row)
        if (*session_entity_serializers[row].type == type) return &session_entity_serializers[row];
    return nullptr;
}

inline const session_entity_serializer* session_entity_row_of_id(std::uint64_t type_id) noexcept {
    for (std::uint64_t row = 0; row < session_entity_serializer_count; ++row)
        if (session_entity_serializers[row].type_id == type_id) return &session_entity_serializers[row];
    return nullptr;
}

}  // namespace tavrel::core::workspace
