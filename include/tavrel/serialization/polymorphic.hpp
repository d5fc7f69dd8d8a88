// Polymorphic pointer records: one shared pointer to an implementation behind an interface,
// stored as a pointer id (bit 31 set on the object's first occurrence in the archive), and on a
// first occurrence the handler name of the object's dynamic type, that type's class version
// (once per archive) and what the object's own save writes.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <typeinfo>

#include "tavrel/serialization/archives.hpp"
#include "tavrel/serialization/class_version.hpp"
#include "tavrel/serialization/handlers.hpp"

namespace tavrel::serialization {

// Longest handler name a reader accepts; registered names are short fixed texts.
constexpr std::uint64_t max_handler_name_bytes = 4096;

namespace detail {

// The handler name of a dynamic type, by its hash, else by its mangled name; an empty name
// counts as none. The registry is not changed.
inline const std::string* find_handler_name(const std::type_info& type) {
    const Handlers& registry = handlers();
    const auto by_hash = registry.hash_to_name.find(type.hash_code());
    if (by_hash != registry.hash_to_name.end() && !by_hash->second.empty()) return &by_hash->second;
    const char* mangled = type.name();
    if (*mangled == '*') ++mangled;
    const auto by_mangled = registry.mangled_to_name.find(mangled);
    if (by_mangled != registry.mangled_to_name.end() && !by_mangled->second.empty()) return &by_mangled->second;
    return nullptr;
}

inline std::string load_handler_name(cereal::BinaryInputArchive& archive) {
    cereal::size_type length = 0;
    archive(cereal::make_size_tag(length));
    if (length > max_handler_name_bytes)
        throw cereal::Exception("Handler name of " + std::to_string(length) + " bytes in input stream exceeds " +
                                std::to_string(max_handler_name_bytes) + " bytes");
    std::string name(static_cast<std::size_t>(length), '\0');
    archive.loadBinary(name.data(), static_cast<std::streamsize>(length));
    return name;
}

// The sub-object of interface I of a complete object registered under type_hash, or null when
// its type does not implement I (publicly and unambiguously).
template <class I>
I* as_interface(cereal::BinaryInputArchive& archive, void* object, std::size_t type_hash,
                const handler_type& type) {
    auto& offsets = archive.pointer_tables().interface_offsets;
    const interface_key key{type_hash, typeid(I).hash_code()};
    auto known = offsets.find(key);
    if (known == offsets.end()) {
        std::ptrdiff_t offset = input_pointer_tables::not_implemented;
        try {
            type.throw_as_own_type(object);
        } catch (I* interface) {
            offset = reinterpret_cast<char*>(interface) - static_cast<char*>(object);
        } catch (...) {
        }
        known = offsets.emplace(key, offset).first;
    }
    if (known->second == input_pointer_tables::not_implemented) return nullptr;
    return reinterpret_cast<I*>(static_cast<char*>(object) + known->second);
}

inline const handler_type* find_handler_type(std::size_t type_hash) {
    const auto& types = registered_types().by_hash;
    const auto found = types.find(type_hash);
    return found == types.end() ? nullptr : &found->second;
}

[[noreturn]] inline void throw_wrong_interface(const std::string& what, const std::type_info& interface) {
    throw cereal::Exception(what + " does not implement the interface being read (" + interface.name() + ")");
}

}  // namespace detail

template <class I>
void save_polymorphic(cereal::BinaryOutputArchive& archive, const std::shared_ptr<I>& pointer) {
    static_assert(std::is_polymorphic<I>::value, "polymorphic pointer records need a polymorphic interface");
    // Numbered by the address of the complete object, so that one object reached through two
    // interfaces is written once.
    const void* object = pointer ? dynamic_cast<const void*>(pointer.get()) : nullptr;
    const std::uint32_t id = archive.registerSharedPointer(std::shared_ptr<const void>(pointer, object));
    archive(id);
    if (!(id & cereal::detail::msb_32bit)) return;

    const std::type_info& type = typeid(*pointer);
    const std::string* name = detail::find_handler_name(type);
    if (name == nullptr) {
        const char* mangled = type.name();
        if (*mangled == '*') ++mangled;
        throw std::runtime_error(std::string("serializing failed: type has not been found for ") + mangled);
    }
    archive(*name);
    const std::uint32_t version = save_class_version(archive, type.hash_code());
    pointer->save(archive, version);
}

template <class I>
void load_polymorphic(cereal::BinaryInputArchive& archive, std::shared_ptr<I>& target) {
    static_assert(std::is_polymorphic<I>::value, "polymorphic pointer records need a polymorphic interface");
    std::uint32_t id = 0;
    archive(id);
    auto& tables = archive.pointer_tables();
    auto& objects = tables.objects;
    tables.last_read_created = false;
    tables.last_read_refers_to_loading_object = false;

    if (!(id & cereal::detail::msb_32bit)) {
        if (id == 0) {
            target.reset();
            return;
        }
        const auto known = objects.find(id);
        if (known == objects.end()) {
            // cereal's own message when nothing has that number; a number that cereal's own
            // shared-pointer records gave to a plain value is no implementation either.
            archive.getSharedPointer(id);
            throw cereal::Exception("Pointer record refers to object " + std::to_string(id) +
                                    ", which is not an implementation");
        }
        const detail::loaded_object& entry = known->second;
        const detail::handler_type* type = detail::find_handler_type(entry.type_hash);
        I* interface = type ? detail::as_interface<I>(archive, entry.object, entry.type_hash, *type) : nullptr;
        if (interface == nullptr) detail::throw_wrong_interface("Object " + std::to_string(id), typeid(I));
        target = std::shared_ptr<I>(entry.owner, interface);
        tables.last_read_refers_to_loading_object = entry.loading;
        return;
    }

    const std::string name = detail::load_handler_name(archive);
    const Handlers& registry = detail::handlers();
    const std::function<void*()>* factory = nullptr;
    std::size_t type_hash = 0;
    if (!name.empty()) {
        const auto by_name = registry.name_to_hash.find(name);
        if (by_name != registry.name_to_hash.end()) {
            const auto found = registry.hash_to_factory.find(by_name->second);
            if (found != registry.hash_to_factory.end()) {
                factory = &found->second;
                type_hash = by_name->second;
            }
        }
    }
    if (factory == nullptr || !*factory) throw std::bad_function_call();
    const detail::handler_type* type = detail::find_handler_type(type_hash);
    if (type == nullptr)
        throw cereal::Exception("Handler '" + name + "' was registered without its type and cannot be read");

    // Owned by its own type until it is known to implement I: only then may it be used, or
    // destroyed, through I.
    void* const object = (*factory)();
    std::shared_ptr<void> owner(object, type->destroy);
    I* interface = detail::as_interface<I>(archive, object, type_hash, *type);
    if (interface == nullptr) detail::throw_wrong_interface("Handler '" + name + "'", typeid(I));

    if (tables.nesting >= detail::max_record_nesting)
        throw cereal::Exception("Pointer records are nested more than " + std::to_string(detail::max_record_nesting) +
                                " levels deep");
    // Entered before its own load runs, so that records inside its payload can refer back to it.
    detail::loaded_object& entry = objects[id & ~cereal::detail::msb_32bit];
    entry = detail::loaded_object{owner, object, type_hash, true};
    const std::uint32_t version = load_class_version(archive, type_hash);
    std::shared_ptr<I> loaded(owner, interface);
    {
        const detail::nesting_level level(tables.nesting);
        interface->load(archive, version);
    }
    entry.loading = false;  // references into the map stay valid while it grows
    // The records inside its payload have set these for themselves.
    tables.last_read_created = true;
    tables.last_read_refers_to_loading_object = false;
    target = std::move(loaded);
}

}  // namespace tavrel::serialization

namespace cereal {
namespace memory_detail {

// A reference to the target shared pointer of a polymorphic pointer record, so that
// `archive(HandlerPtrWrapper<std::shared_ptr<I>&>{target})` reads one record into it.
template <class T>
struct HandlerPtrWrapper {
    T ptr;
};

template <class I>
HandlerPtrWrapper<std::shared_ptr<I>&> make_handler_ptr_wrapper(std::shared_ptr<I>& target) {
    return {target};
}

}  // namespace memory_detail

template <class Archive, class I>
typename std::enable_if<std::is_same<Archive, BinaryInputArchive>::value>::type load(
    Archive& archive, memory_detail::HandlerPtrWrapper<std::shared_ptr<I>&>& wrapper) {
    ::tavrel::serialization::load_polymorphic(archive, wrapper.ptr);
}

}  // namespace cereal
