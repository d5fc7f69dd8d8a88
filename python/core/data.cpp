// The extension module tavrel.core.data: the interpreter enters it through PyInit_data.
#define PY_SSIZE_T_CLEAN
// Ahead of everything else: what loading the library builds, in its order (the GPU compiler's
// unit, linked first, has built its own objects just before).
#include "tavrel/core/workspace/module_startup.hpp"

#include <Python.h>

#include "module.hpp"

PyMODINIT_FUNC PyInit_data() { return PyModuleDef_Init(&tavrel::python::detail::module_definition); }
