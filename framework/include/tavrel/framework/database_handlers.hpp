// Handler name of the materials database object. The library registers only the database's
// records and factors at start-up; a database inside a session (which stores its two file names
// and reloads both files) needs this registration of the framework's modules. The name is
// stored in every session that holds a database and must not change.
#pragma once

#include "tavrel/scattering/mdb/mdb.hpp"
#include "tavrel/serialization/handlers.hpp"

namespace tavrel::framework::database_kinds {

using materials_database = scattering::mdb::mdbh_h<scattering::mdb_t>;

}  // namespace tavrel::framework::database_kinds

TAVREL_REGISTER_HANDLER(tavrel::framework::database_kinds::materials_database, "mdb_handler")
