// Handler names and class versions of the materials database's types: the library's own
// registrations, made when the module's unit starts. The names are stored in every database
// file and session that holds one of these objects and must not change. The value types'
// versions come first; each polymorphic type's version is entered before its handler.
#pragma once

// Python's header goes first (through the entity base): it fixes feature macros that the
// standard headers read.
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
#include "tavrel/serialization/handlers.hpp"

CEREAL_CLASS_VERSION(tavrel::scattering::mdb::element_db_t, 0)
CEREAL_CLASS_VERSION(tavrel::scattering::mdb::materials_db_t, 0)
CEREAL_CLASS_VERSION(tavrel::scattering::mdb::element_t, 0)
CEREAL_CLASS_VERSION(tavrel::scattering::mdb::unitcell_record_t, 0)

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
