// The data module's start-up list: what loading the library builds, before the interpreter can
// call PyInit_data, each step finished before the next. Within one unit, objects are built in the
// order of their definitions, so the order below is the start-up order; no header defines any of
// these objects itself (those that code reaches, the constants and the multilayer's index
// error, are only declared where their types are), so the order in which headers are included
// cannot change it. At exit the objects go in reverse order: the multilayer's index error, the
// constants, the bounds error, the size-mismatch error.
//
// Included first by the data module's unit, and by the main unit of each test program that
// tests what it builds or defines the session table for itself: once per binary, since the
// table, its count and the class versions have external linkage. Each object of internal
// linkage is built once per unit that includes the list. The library's other unit, the GPU
// compiler's, builds only its own pair of the two error objects.
//
// Nothing else is made at load: no handle, implementation, setting or thread.
#pragma once

// Python's header goes first (through the entity handles): it fixes feature macros that the
// standard headers read.
#include "tavrel/core/workspace/session_entity_serializers.hpp"

#include <boost/math/special_functions/expm1.hpp>
#include <boost/math/special_functions/gamma.hpp>

#include "tavrel/core/constants.hpp"
#include "tavrel/core/entities/errors.hpp"
#include "tavrel/scattering/mdb/cromermann.hpp"
#include "tavrel/scattering/mdb/element.hpp"
#include "tavrel/scattering/mdb/element_db.hpp"
#include "tavrel/scattering/mdb/element_info.hpp"
#include "tavrel/scattering/mdb/materials_db.hpp"
#include "tavrel/scattering/mdb/nsf.hpp"
#include "tavrel/scattering/mdb/nsf_const.hpp"
#include "tavrel/scattering/mdb/record.hpp"
#include "tavrel/scattering/mdb/unitcell_record.hpp"
#include "tavrel/scattering/mdb/xsf.hpp"
#include "tavrel/scattering/multilayer/index_error.hpp"
#include "tavrel/serialization/detail/polymorphic_casters.hpp"
#include "tavrel/serialization/handlers.hpp"

// 1. The size-mismatch error object. 2. The bounds error object.
namespace tavrel {
namespace {
[[maybe_unused]] const array_mismatch_exc array_mismatch_error;
[[maybe_unused]] const max_min_exc max_min_error;
}  // namespace
}  // namespace tavrel

// 3. The constants object: the zero matrix, the identity matrix, the zero vector.
namespace tavrel::core {
namespace {
const constants_t constants;
}  // namespace
}  // namespace tavrel::core

// 4. Class version 0 for the database's value types, which have no handler. Each entry is made
// only when its type has none yet: a version that another module entered first stays.
CEREAL_CLASS_VERSION(tavrel::scattering::mdb::element_db_t, 0)
CEREAL_CLASS_VERSION(tavrel::scattering::mdb::materials_db_t, 0)
CEREAL_CLASS_VERSION(tavrel::scattering::mdb::element_t, 0)
CEREAL_CLASS_VERSION(tavrel::scattering::mdb::unitcell_record_t, 0)

// 5. The database's polymorphic types, each with its class version 0 and then its handler. The
// handler names are stored in every database file and session that holds one of these objects
// and must not change. A handler's name is initialised once per process, then registered once
// more, which finds its keys present; what another module registered first stays.
CEREAL_CLASS_VERSION(tavrel::scattering::mdb::amorphous_record_h<tavrel::scattering::record_t>, 0)
TAVREL_REGISTER_HANDLER(tavrel::scattering::mdb::amorphous_record_h<tavrel::scattering::record_t>,
                        "amorphous_record_handler")
CEREAL_CLASS_VERSION(tavrel::scattering::mdb::crystal_record_h<tavrel::scattering::record_t>, 0)
TAVREL_REGISTER_HANDLER(tavrel::scattering::mdb::crystal_record_h<tavrel::scattering::record_t>,
                        "crystal_record_handler")
CEREAL_CLASS_VERSION(tavrel::scattering::mdb::xsf_h<tavrel::scattering::sf_t>, 0)
TAVREL_REGISTER_HANDLER(tavrel::scattering::mdb::xsf_h<tavrel::scattering::sf_t>, "xsf_handler")
CEREAL_CLASS_VERSION(tavrel::scattering::mdb::nsf_h<tavrel::scattering::sf_t>, 0)
TAVREL_REGISTER_HANDLER(tavrel::scattering::mdb::nsf_h<tavrel::scattering::sf_t>, "nsf_handler")
CEREAL_CLASS_VERSION(tavrel::scattering::mdb::nsf_const_h<tavrel::scattering::sf_t>, 0)
TAVREL_REGISTER_HANDLER(tavrel::scattering::mdb::nsf_const_h<tavrel::scattering::sf_t>, "nsf_const_handler")
CEREAL_CLASS_VERSION(tavrel::scattering::mdb::cromermann_h<tavrel::scattering::sfq_t>, 0)
TAVREL_REGISTER_HANDLER(tavrel::scattering::mdb::cromermann_h<tavrel::scattering::sfq_t>, "cromermann_handler")
CEREAL_CLASS_VERSION(tavrel::scattering::mdb::element_info_h<tavrel::scattering::mdb::element_info_t>, 0)
TAVREL_REGISTER_HANDLER(tavrel::scattering::mdb::element_info_h<tavrel::scattering::mdb::element_info_t>,
                        "element_info_handler")

// 6. The multilayer's index error object.
namespace tavrel::scattering::multilayer {
namespace {
const multilayer_index_exc multilayer_index_error;
}  // namespace
}  // namespace tavrel::scattering::multilayer

// 7. The 22 rows of the session table, their type ids computed now. The table and its count are
// the data module's exported data, which the framework's modules that save sessions read; in a
// test program the attribute exports nothing. A framework module that keeps a copy of its own
// defines TAVREL_SESSION_TABLE_VISIBILITY empty before it includes the list.
#ifndef TAVREL_SESSION_TABLE_VISIBILITY
#define TAVREL_SESSION_TABLE_VISIBILITY __attribute__((visibility("default")))
#endif
TAVREL_DEFINE_SESSION_ENTITY_SERIALIZERS(TAVREL_SESSION_TABLE_VISIBILITY)

// 8. The three process-wide registries of persistence exist from here on: the caster table,
// which nothing here adds to, then the class-version table and the handler registry, which
// steps 4 and 5 have made already unless another module of the process made them first.
namespace tavrel::core::workspace::detail {
namespace {
[[maybe_unused]] const bool persistence_registries_exist =
    (static_cast<void>(serialization::detail::polymorphic_casters()),
     static_cast<void>(cereal::detail::StaticObject<cereal::detail::Versions>::getInstance()),
     static_cast<void>(serialization::detail::handlers()), true);
}  // namespace
}  // namespace tavrel::core::workspace::detail

// 9. Boost.Math's load-time initialisers of the long-double incomplete gamma, log-gamma and
// exp-minus-one (with erf's and the Lanczos approximation's, which those use): nothing in this
// system calls these functions, they come with the numeric headers. Taking their addresses
// instantiates them, and with them their initialisers, template statics whose place in the
// start-up the compiler chooses; nothing depends on it.
namespace tavrel::core::workspace::detail {
namespace {
[[maybe_unused]] long double (*const incomplete_gamma)(long double, long double) =
    &boost::math::gamma_p<long double, long double>;
[[maybe_unused]] long double (*const log_gamma)(long double) = &boost::math::lgamma<long double>;
[[maybe_unused]] long double (*const exp_minus_one)(long double) = &boost::math::expm1<long double>;
}  // namespace
}  // namespace tavrel::core::workspace::detail
