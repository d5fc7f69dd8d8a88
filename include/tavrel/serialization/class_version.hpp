// The class-version record: a type's version word, written in front of the first record of
// the type in an archive and nowhere else in it. Versions come from cereal's process-wide
// class-version table, where a type without an entry gets 0.
#pragma once

#include <cstddef>
#include <cstdint>
#include <typeinfo>
#include <unordered_map>

#include "tavrel/serialization/archives.hpp"
#include "tavrel/serialization/handlers.hpp"

namespace tavrel::serialization {

namespace detail {

// cereal keeps the output archive's set of versioned types private. Its one public per-archive
// set keyed by identity is the table of polymorphic type names, which these records never use
// otherwise: a type counts as versioned in an archive once the key of its hash is registered
// there. Keys are addresses of nodes in a process-wide map, so they never meet cereal's own
// names (addresses of string literals).
struct TAVREL_PROCESS_SHARED version_keys {
    std::unordered_map<std::size_t, char> by_hash;
};

inline const char* version_key(std::size_t type_hash) {
    return &cereal::detail::StaticObject<version_keys>::getInstance().by_hash[type_hash];
}

}  // namespace detail

inline std::uint32_t class_version(std::size_t type_hash) {
    return cereal::detail::StaticObject<cereal::detail::Versions>::getInstance().find(type_hash, 0);
}

// Writes the version of the type with this hash unless this archive has written it already;
// returns the version either way.
inline std::uint32_t save_class_version(cereal::BinaryOutputArchive& archive, std::size_t type_hash) {
    const std::uint32_t version = class_version(type_hash);
    if (archive.registerPolymorphicType(detail::version_key(type_hash)) & cereal::detail::msb_32bit)
        archive(version);
    return version;
}

inline std::uint32_t load_class_version(cereal::BinaryInputArchive& archive, std::size_t type_hash) {
    auto& versions = archive.pointer_tables().versions;
    const auto known = versions.find(type_hash);
    if (known != versions.end()) return known->second;
    std::uint32_t version = 0;
    archive(version);
    versions.emplace(type_hash, version);
    return version;
}

template <class T>
std::uint32_t save_class_version(cereal::BinaryOutputArchive& archive) {
    return save_class_version(archive, typeid(T).hash_code());
}

template <class T>
std::uint32_t load_class_version(cereal::BinaryInputArchive& archive) {
    return load_class_version(archive, typeid(T).hash_code());
}

}  // namespace tavrel::serialization
