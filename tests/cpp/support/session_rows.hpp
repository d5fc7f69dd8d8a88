// The session table's rows whose record code a test program or benchmark compiles once, in the
// static library tavrel_test_session_rows (session_rows.cpp), instead of in its main unit: the
// list of their handle types and the four functions of a row. startup_list.hpp declares them for
// the main unit.
#pragma once

// Python's header goes first (through the entity handles): it fixes feature macros that the
// standard headers read.
#include "tavrel/core/workspace/session_entity_serializers.hpp"

#include <any>
#include <complex>

// The row types whose record code session_rows.cpp instantiates, as X(handle type).
#define TAVREL_TEST_SHARED_SESSION_ROWS(X)                                                          \
    X(tavrel::core::parameter_t)                                                                   \
    X(tavrel::core::constraint_t)                                                                  \
    X(tavrel::core::functor_t<double>)                                                             \
    X(tavrel::core::functor_t<std::complex<double>>)                                               \
    X(tavrel::core::functor_t<bool>)                                                               \
    X(tavrel::core::data_t)                                                                        \
    X(tavrel::core::datastack_t)                                                                   \
    X(tavrel::core::model_t)                                                                       \
    X(tavrel::core::modelstack_t)                                                                  \
    X(tavrel::core::optimizer_t)                                                                   \
    X(tavrel::core::regressor_t)                                                                   \
    X(tavrel::core::cost_t)                                                                        \
    X(tavrel::scattering::source_t)                                                                \
    X(tavrel::scattering::material_t)                                                              \
    X(tavrel::scattering::layer_t)                                                                 \
    X(tavrel::scattering::layerstack_t)                                                            \
    X(tavrel::scattering::roughness_t)                                                             \
    X(tavrel::scattering::shape_t)                                                                 \
    X(tavrel::scattering::geometry_t)                                                              \
    X(tavrel::scattering::unitcell_t)                                                              \
    X(tavrel::scattering::mdb_t)

// The four functions of one row; PREFIX is `extern template` or `template`.
#define TAVREL_TEST_SESSION_ROW_FUNCTIONS(PREFIX, T)                                                \
    namespace tavrel::core::workspace {                                                            \
    PREFIX void session_entity_store_slot<T>(entity_interface&, std::any&);                        \
    PREFIX void session_entity_save_slot<T>(cereal::BinaryOutputArchive&, const std::any&);        \
    PREFIX void session_entity_load_slot<T>(cereal::BinaryInputArchive&, std::any&);               \
    PREFIX struct session_entity_iface_cast<T>;                                                    \
    }
