// The extension module tavrel.core.data: the interpreter enters it through PyInit_data.
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include "module.hpp"
// The sample model's constants object, built when the library is loaded.
#include "tavrel/core/constants.hpp"
// The database types' class versions and handlers, registered when the library is loaded.
#include "tavrel/scattering/mdb/database_handlers.hpp"

PyMODINIT_FUNC PyInit_data() { return PyModuleDef_Init(&tavrel::python::detail::module_definition); }
