// Handle records: the class version of the handle type (once per archive), then the pointer
// record of the handle's implementation. Reading an entity handle whose record creates the
// implementation binds it to its children and its settings; every record, back-references
// included, binds it to the archive's observer. Setting handles are never bound.
#pragma once

#include <complex>
#include <cstddef>
#include <memory>
#include <type_traits>

#include "tavrel/core/entities/implementation_access.hpp"
#include "tavrel/core/handles_fwd.hpp"
#include "tavrel/serialization/archives.hpp"
#include "tavrel/serialization/class_version.hpp"
#include "tavrel/serialization/detail/loaded_walks.hpp"
#include "tavrel/serialization/polymorphic.hpp"

namespace tavrel::core::entities {
class constrained_entity_i;
}  // namespace tavrel::core::entities

namespace tavrel::serialization {

template <class H>
void save_handle(cereal::BinaryOutputArchive& archive, const H& handle) {
    save_class_version<H>(archive);
    save_polymorphic(archive, core::entities::implementation_access::pointer(handle));
}

// Without re-binding: what a setting handle record reads.
template <class H>
void load_handle(cereal::BinaryInputArchive& archive, H& handle) {
    load_class_version<H>(archive);
    load_polymorphic(archive, core::entities::implementation_access::pointer(handle));
}

namespace detail {

// A record that refers back to an object whose own load is still running makes that object
// reach itself: a reference cycle that is never freed, and for entities events re-dispatched
// and walks run without end. Objects are read only once, each referring only to objects read
// before it or inside it, so refusing exactly these references keeps every loaded graph acyclic.
template <class H>
void refuse_reference_to_loading_object(cereal::BinaryInputArchive& archive, H& handle, const char* message) {
    if (!archive.pointer_tables().last_read_refers_to_loading_object) return;
    core::entities::implementation_access::pointer(handle).reset();
    throw cereal::Exception(message);
}

// The cost of the walks from an implementation just read, whose children have all been read;
// refused beyond the bounds (loaded_walks.hpp).
template <class Implementation>
walk_extent counted_walks(cereal::BinaryInputArchive& archive, Implementation& loaded) {
    const walk_extent extent = walk_counter(archive.pointer_tables().walk_extents).of_implementation(loaded);
    if (extent.nesting > walk_extent::max_nesting) throw cereal::Exception(deep_nesting_message);
    if (extent.walk > walk_extent::max_walk) throw cereal::Exception(costly_walk_message);
    return extent;
}

}  // namespace detail

// Refuses an entity read from the archive outside a handle record (a project read into the
// project that holds it) whose parameter or variable walk would visit more than
// walk_extent::max_walk entities, or that nests more than walk_extent::max_nesting levels of
// entities. What handle records create is checked as it is read.
template <class Implementation>
void refuse_costly_walks(cereal::BinaryInputArchive& archive, Implementation& loaded) {
    detail::counted_walks(archive, loaded);
}

// A back-reference reaches an object whose bindings from its first record stand: binding it
// again would add one connection per child occurrence and per setting, once per reference.
template <class H>
void load_entity_handle(cereal::BinaryInputArchive& archive, H& handle) {
    load_handle(archive, handle);
    // Refused before anything is bound.
    detail::refuse_reference_to_loading_object(
        archive, handle, "Entity record refers to an entity that is still being read: an entity cannot contain itself");
    auto& impl = core::entities::implementation_access::pointer(handle);
    if (archive.pointer_tables().last_read_created) {
        try {
            const detail::walk_extent extent = detail::counted_walks(archive, *impl);
            archive.pointer_tables().walk_extents.insert_or_assign(reinterpret_cast<std::size_t>(impl.get()),
                                                                   detail::counted_entity{extent, impl});
        } catch (...) {
            impl.reset();
            throw;
        }
        handle.bind_to_children(true);
        handle.bind_to_settings();
    }
    if (impl && archive.bind_object != nullptr) impl->bind_python_object(archive.bind_object);
}

}  // namespace tavrel::serialization

namespace tavrel {

// The record functions that callers name. Templates only so that this header needs no more than
// the declarations of the handle and interface types; each accepts exactly its one type. They
// live in the root namespace, so code of every subsystem reaches them unqualified.

#define TAVREL_POLYMORPHIC_WRITER(NAME, ...)                                                     \
    template <class I, class = std::enable_if_t<std::is_same_v<I, __VA_ARGS__>>>                \
    void NAME(cereal::BinaryOutputArchive& archive, const std::shared_ptr<I>& pointer) {        \
        serialization::save_polymorphic(archive, pointer);                                      \
    }

TAVREL_POLYMORPHIC_WRITER(save_polymorphic_setting, core::entities::abc_setting_i<core::setting_t>)
TAVREL_POLYMORPHIC_WRITER(save_polymorphic_parameter, core::entities::abc_parameter_i<core::parameter_t>)
TAVREL_POLYMORPHIC_WRITER(save_polymorphic_constraint, core::entities::abc_constraint_i)
TAVREL_POLYMORPHIC_WRITER(save_polymorphic_functor_double, core::functor::abc_functor_i<double, core::variable_t>)
TAVREL_POLYMORPHIC_WRITER(save_polymorphic_functor_complex,
                          core::functor::abc_functor_i<std::complex<double>, core::variable_t>)
TAVREL_POLYMORPHIC_WRITER(save_polymorphic_functor_bool, core::functor::abc_functor_i<bool, core::variable_t>)
TAVREL_POLYMORPHIC_WRITER(save_polymorphic_data, core::data::abc_data_i)
TAVREL_POLYMORPHIC_WRITER(save_polymorphic_datastack, core::data::abc_datastack_i)
TAVREL_POLYMORPHIC_WRITER(save_polymorphic_model, core::model::abc_model_i)
TAVREL_POLYMORPHIC_WRITER(save_polymorphic_modelstack, core::model::abc_modelstack_i)
TAVREL_POLYMORPHIC_WRITER(save_polymorphic_optimizer,
                          core::optimizer::abc_minimizer_i<core::entities::constrained_entity_i, core::modelstack_t>)
TAVREL_POLYMORPHIC_WRITER(save_polymorphic_regressor, core::regressor::abc_regressor_i)
TAVREL_POLYMORPHIC_WRITER(save_polymorphic_cost, core::model::abc_cost_i)
TAVREL_POLYMORPHIC_WRITER(save_polymorphic_source, scattering::source::abc_source_i)
TAVREL_POLYMORPHIC_WRITER(save_polymorphic_material, scattering::material::abc_material_i)
TAVREL_POLYMORPHIC_WRITER(save_polymorphic_layer, scattering::layer::abc_layer_i)
TAVREL_POLYMORPHIC_WRITER(save_polymorphic_multilayer, scattering::multilayer::abc_multilayer_i)
TAVREL_POLYMORPHIC_WRITER(save_polymorphic_layerstack, scattering::layer::abc_layerstack_i)
TAVREL_POLYMORPHIC_WRITER(save_polymorphic_roughness, scattering::roughness::abc_roughness_i)
TAVREL_POLYMORPHIC_WRITER(save_polymorphic_shape, scattering::shape::abc_shape_i)
TAVREL_POLYMORPHIC_WRITER(save_polymorphic_geometry, scattering::geometry::abc_geometry_i)
TAVREL_POLYMORPHIC_WRITER(save_polymorphic_unitcell, scattering::material::abc_unitcell_i)
TAVREL_POLYMORPHIC_WRITER(save_polymorphic_mdb, scattering::mdb::abc_mdbi_h)
TAVREL_POLYMORPHIC_WRITER(save_polymorphic_record, scattering::mdb::abc_record_i)
TAVREL_POLYMORPHIC_WRITER(save_polymorphic_sf, scattering::mdb::abc_sf_i)
TAVREL_POLYMORPHIC_WRITER(save_polymorphic_element_info, scattering::mdb::abc_element_info_i)
TAVREL_POLYMORPHIC_WRITER(save_polymorphic_sfq, scattering::mdb::abc_sfq_i)

#undef TAVREL_POLYMORPHIC_WRITER

#define TAVREL_HANDLE_RECORD(NAME, OPERATION, ARCHIVE, HANDLE)                                   \
    template <class H, class = std::enable_if_t<std::is_same_v<H, HANDLE>>>                     \
    void NAME(cereal::ARCHIVE& archive, H& handle) {            \
        serialization::OPERATION(archive, handle);                                              \
    }

TAVREL_HANDLE_RECORD(load_parameter_handle, load_entity_handle, BinaryInputArchive, core::parameter_t)
TAVREL_HANDLE_RECORD(load_constraint_handle, load_entity_handle, BinaryInputArchive, core::constraint_t)
TAVREL_HANDLE_RECORD(load_modelstack_handle, load_entity_handle, BinaryInputArchive, core::modelstack_t)
TAVREL_HANDLE_RECORD(load_layer_handle, load_entity_handle, BinaryInputArchive, scattering::layer_t)
TAVREL_HANDLE_RECORD(load_record_handle, load_entity_handle, BinaryInputArchive, scattering::record_t)

#undef TAVREL_HANDLE_RECORD

template <class H, class = std::enable_if_t<std::is_same_v<H, core::parameter_t>>>
void save_parameter_handle(cereal::BinaryOutputArchive& archive, const H& parameter) {
    serialization::save_handle(archive, parameter);
}

template <class H, class = std::enable_if_t<std::is_same_v<H, scattering::record_t>>>
void save_record_handle(cereal::BinaryOutputArchive& archive, const H& record) {
    serialization::save_handle(archive, record);
}

}  // namespace tavrel
