// The extension module tavrel.core.data: the interpreter enters it through PyInit_data.
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include "module.hpp"
// The sample model's constants object, built when the library is loaded.
#include "tavrel/core/constants.hpp"
// The database types' class versions and handlers, registered when the library is loaded.
#include "tavrel/scattering/mdb/database_handlers.hpp"
// The multilayer's index error object.
#include "tavrel/scattering/multilayer/index_error.hpp"
#include "tavrel/core/workspace/session_entity_serializers.hpp"

PyMODINIT_FUNC PyInit_data() { return PyModuleDef_Init(&tavrel::python::detail::module_definition); }

// The table of storable handle types and its row count: the module's exported data, which the
// framework's modules that save and load sessions read. Built at load, before PyInit_data.
TAVREL_DEFINE_SESSION_ENTITY_SERIALIZERS(__attribute__((visibility("default"))))
