// The one definition of the session entity table, its rows in table order. A binary that
// compiles project code defines its own copy, with TAVREL_DEFINE_SESSION_ENTITY_SERIALIZERS in
// exactly one of its units (step 7 of the start-up list, tavrel/core/workspace/module_startup.hpp,
// which that unit includes): Python loads every extension module privately, so no module can
// reach another's copy by name. The data module defines its copy with default visibility, the
// table and its count being the module's exported data; every other module keeps its copy to
// itself (an empty argument).
//
// A row's type id is its handle type's hash code, which hashes the mangled name of the type:
// equal in every module and build that names the type alike. It is computed when the binary
// starts, so the table is filled by the binary's start-up, not by the linker.
#pragma once

// Python's header goes first (through the entity handles): it fixes feature macros that the
// standard headers read.
#include "tavrel/core/workspace/session_entity_table.hpp"

#include <complex>
#include <cstdint>
#include <iterator>
#include <typeinfo>

#include "tavrel/core/data/data.hpp"
#include "tavrel/core/data/datastack.hpp"
#include "tavrel/core/entities/constraint.hpp"
#include "tavrel/core/entities/parameter.hpp"
#include "tavrel/core/functor/functor.hpp"
#include "tavrel/core/model/cost.hpp"
#include "tavrel/core/model/model.hpp"
#include "tavrel/core/model/modelstack.hpp"
#include "tavrel/core/optimizer/optimizer.hpp"
#include "tavrel/core/regressor/regressor.hpp"
#include "tavrel/scattering/geometry/geometry.hpp"
#include "tavrel/scattering/layer/layer.hpp"
#include "tavrel/scattering/layer/layerstack.hpp"
#include "tavrel/scattering/material/material.hpp"
#include "tavrel/scattering/material/unitcell.hpp"
#include "tavrel/scattering/mdb/mdb.hpp"
#include "tavrel/scattering/multilayer/multilayer.hpp"
#include "tavrel/scattering/roughness/roughness.hpp"
#include "tavrel/scattering/shape/shape.hpp"
#include "tavrel/scattering/source/source.hpp"

namespace tavrel::core::workspace::detail {

template <class T>
session_entity_serializer session_entity_row() {
    return {&typeid(T),
            typeid(T).hash_code(),
            &session_entity_store_slot<T>,
            &session_entity_save_slot<T>,
            &session_entity_load_slot<T>,
            &session_entity_iface_cast<T>::get};
}

}  // namespace tavrel::core::workspace::detail

// Used once per binary, at namespace scope: by the data module's start-up list
// (tavrel/core/workspace/module_startup.hpp), which exports its copy, and by the framework's
// modules that keep a copy of their own. VISIBILITY is empty, or an attribute that exports the
// two symbols. The rows stand in the order that archives and the framework's modules know them,
// 22 of them, as the build checks: a new handle type is appended here and nowhere else. The count
// is constant initialised: it holds before any start-up code runs.
#define TAVREL_DEFINE_SESSION_ENTITY_SERIALIZERS(VISIBILITY)                                  \
    namespace tavrel::core::workspace {                                                       \
    VISIBILITY extern const session_entity_serializer session_entity_serializers[] = {        \
        detail::session_entity_row<parameter_t>(),                                            \
        detail::session_entity_row<constraint_t>(),                                           \
        detail::session_entity_row<functor_t<double>>(),                                      \
        detail::session_entity_row<functor_t<std::complex<double>>>(),                        \
        detail::session_entity_row<functor_t<bool>>(),                                        \
        detail::session_entity_row<data_t>(),                                                 \
        detail::session_entity_row<datastack_t>(),                                            \
        detail::session_entity_row<model_t>(),                                                \
        detail::session_entity_row<modelstack_t>(),                                           \
        detail::session_entity_row<optimizer_t>(),                                            \
        detail::session_entity_row<regressor_t>(),                                            \
        detail::session_entity_row<cost_t>(),                                                 \
        detail::session_entity_row<scattering::source_t>(),                                   \
        detail::session_entity_row<scattering::material_t>(),                                 \
        detail::session_entity_row<scattering::layer_t>(),                                    \
        detail::session_entity_row<scattering::multilayer_t>(),                               \
        detail::session_entity_row<scattering::layerstack_t>(),                               \
        detail::session_entity_row<scattering::roughness_t>(),                                \
        detail::session_entity_row<scattering::shape_t>(),                                    \
        detail::session_entity_row<scattering::geometry_t>(),                                 \
        detail::session_entity_row<scattering::unitcell_t>(),                                 \
        detail::session_entity_row<scattering::mdb_t>(),                                      \
    };                                                                                        \
    static_assert(std::size(session_entity_serializers) == 22,                                \
                  "the session table has 22 rows, known by their places");                    \
    VISIBILITY extern const std::uint64_t session_entity_serializer_count =                   \
        std::size(session_entity_serializers);                                                \
    }
