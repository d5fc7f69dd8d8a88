// Another module of the framework, loaded privately as Python loads extension modules: it
// registers the seven database handlers under the same names as the data module and version 1
// for the eleven database types, and tells what the process-wide registries then hold.
#include "tavrel/scattering/mdb/cromermann.hpp"

#include <cstddef>
#include <cstdint>
#include <typeinfo>

#include "tavrel/scattering/mdb/element.hpp"
#include "tavrel/scattering/mdb/element_db.hpp"
#include "tavrel/scattering/mdb/element_info.hpp"
#include "tavrel/scattering/mdb/materials_db.hpp"
#include "tavrel/scattering/mdb/nsf.hpp"
#include "tavrel/scattering/mdb/nsf_const.hpp"
#include "tavrel/scattering/mdb/record.hpp"
#include "tavrel/scattering/mdb/unitcell_record.hpp"
#include "tavrel/scattering/mdb/xsf.hpp"
#include "tavrel/serialization/detail/polymorphic_casters.hpp"
#include "tavrel/serialization/handlers.hpp"

namespace second {

namespace mdb = tavrel::scattering::mdb;
using amorphous = mdb::amorphous_record_h<tavrel::scattering::record_t>;
using crystal = mdb::crystal_record_h<tavrel::scattering::record_t>;
using xsf = mdb::xsf_h<tavrel::scattering::sf_t>;
using nsf = mdb::nsf_h<tavrel::scattering::sf_t>;
using nsf_const = mdb::nsf_const_h<tavrel::scattering::sf_t>;
using cromermann = mdb::cromermann_h<tavrel::scattering::sfq_t>;
using element_info = mdb::element_info_h<mdb::element_info_t>;

}  // namespace second

CEREAL_CLASS_VERSION(second::mdb::element_db_t, 1)
CEREAL_CLASS_VERSION(second::mdb::materials_db_t, 1)
CEREAL_CLASS_VERSION(second::mdb::element_t, 1)
CEREAL_CLASS_VERSION(second::mdb::unitcell_record_t, 1)
CEREAL_CLASS_VERSION(second::amorphous, 1)
TAVREL_REGISTER_HANDLER(second::amorphous, "amorphous_record_handler")
CEREAL_CLASS_VERSION(second::crystal, 1)
TAVREL_REGISTER_HANDLER(second::crystal, "crystal_record_handler")
CEREAL_CLASS_VERSION(second::xsf, 1)
TAVREL_REGISTER_HANDLER(second::xsf, "xsf_handler")
CEREAL_CLASS_VERSION(second::nsf, 1)
TAVREL_REGISTER_HANDLER(second::nsf, "nsf_handler")
CEREAL_CLASS_VERSION(second::nsf_const, 1)
TAVREL_REGISTER_HANDLER(second::nsf_const, "nsf_const_handler")
CEREAL_CLASS_VERSION(second::cromermann, 1)
TAVREL_REGISTER_HANDLER(second::cromermann, "cromermann_handler")
CEREAL_CLASS_VERSION(second::element_info, 1)
TAVREL_REGISTER_HANDLER(second::element_info, "element_info_handler")

#define MODULE_EXPORT extern "C" __attribute__((visibility("default")))

// The eleven types in the order of the data module's start-up: the four value types, then the
// seven handler types.
MODULE_EXPORT std::size_t second_module_type_hash(std::size_t index) {
    const std::type_info* const types[] = {
        &typeid(second::mdb::element_db_t), &typeid(second::mdb::materials_db_t), &typeid(second::mdb::element_t),
        &typeid(second::mdb::unitcell_record_t), &typeid(second::amorphous), &typeid(second::crystal),
        &typeid(second::xsf), &typeid(second::nsf), &typeid(second::nsf_const), &typeid(second::cromermann),
        &typeid(second::element_info)};
    return index < 11 ? types[index]->hash_code() : 0;
}

// The version the process-wide table holds for the type, or -1 when it holds none.
MODULE_EXPORT std::int64_t second_module_version_of(std::size_t type_hash) {
    const auto& mapping = cereal::detail::StaticObject<cereal::detail::Versions>::getInstance().mapping;
    const auto entry = mapping.find(type_hash);
    return entry == mapping.end() ? -1 : std::int64_t(entry->second);
}

// The handler name of a type hash and the type hash of a handler name; null and 0 when absent.
MODULE_EXPORT const char* second_module_name_of(std::size_t type_hash) {
    const Handlers& registry = tavrel::serialization::detail::handlers();
    const auto entry = registry.hash_to_name.find(type_hash);
    return entry == registry.hash_to_name.end() ? nullptr : entry->second.c_str();
}

MODULE_EXPORT std::size_t second_module_hash_of(const char* name) {
    const Handlers& registry = tavrel::serialization::detail::handlers();
    const auto entry = registry.name_to_hash.find(name);
    return entry == registry.name_to_hash.end() ? 0 : entry->second;
}

// The three registries as this module reaches them.
MODULE_EXPORT const void* second_module_registry() { return &tavrel::serialization::detail::handlers(); }
MODULE_EXPORT const void* second_module_versions() {
    return &cereal::detail::StaticObject<cereal::detail::Versions>::getInstance();
}
MODULE_EXPORT const void* second_module_casters() { return &tavrel::serialization::detail::polymorphic_casters(); }
