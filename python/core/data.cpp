// The extension module tavrel.core.data: the interpreter enters it through PyInit_data.
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include "module.hpp"
// The sample model's constants object, built when the library is loaded.
#include "tavrel/core/constants.hpp"
// Then the multilayer's index error object.
#include "tavrel/scattering/multilayer/index_error.hpp"

PyMODINIT_FUNC PyInit_data() { return PyModuleDef_Init(&tavrel::python::detail::module_definition); }
