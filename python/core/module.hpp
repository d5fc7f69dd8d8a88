// Start-up of the module tavrel.core.data: multi-phase initialisation, whose execution step
// builds the types, imports the framework's modules and creates the functions, in an order
// where each step only needs what the steps before it made.
#pragma once

#include <Python.h>

#include <utility>

#include "arguments.hpp"
#include "data_function.hpp"
#include "data_obj.hpp"
#include "datastack_function.hpp"
#include "datastack_obj.hpp"
#include "exceptions.hpp"
#include "function_obj.hpp"
#include "module_globals.hpp"
#include "native_tables.hpp"
#include "python_version.hpp"
#include "tavrel/python/references.hpp"
#include "tavrel/python/wrapper_object.hpp"
#include "text_file_data_function.hpp"

namespace tavrel::python {

inline constexpr const char* module_doc =
    "Data and Datastack\n"
    "==================\n"
    "\n"
    "data_obj holds one set of experimental data: coordinates, intensities, errors and a mask.\n"
    "Make it with the data function. Arrays that are not NumPy arrays are converted (and so\n"
    "copied); NumPy arrays are wrapped without a copy where possible when copy is False, and\n"
    "copied when copy is True. Errors default to the square root of the intensities. A boolean\n"
    "mask hides points: the coordinates, intensities and errors show only the unmasked ones.\n"
    "\n"
    "num_of_variables is the number of coordinates per intensity value. Coordinates of several\n"
    "variables are given interleaved point by point (x0, y0, x1, y1, ...). A two-dimensional\n"
    "coordinates array of one row per point is accepted too, but it is flattened and copied;\n"
    "one row per variable (as np.vstack([x, y]) gives) is refused: pass its transpose.\n"
    "\n"
    "    >>> import numpy as np\n"
    "    >>> from tavrel.core.data import data\n"
    "    >>> d = data(np.array([0.1, 0.2, 0.3]), np.array([10.0, 20.0, 30.0]), name='scan')\n"
    "    >>> d.set_mask([True, False, True])\n"
    "\n"
    "datastack_obj holds several data objects, for model stacks that fit them together:\n"
    "\n"
    "    >>> from tavrel.core.data import datastack\n"
    "    >>> stack = datastack([d, data([1.0, 2.0], [5.0, 6.0], copy=True)], name='both')\n"
    "\n"
    "text_file_data reads a delimited text file into a data object; its arguments choose the\n"
    "delimiter, skipped rows, comment prefix, coordinate, intensity and error columns and a row\n"
    "limit:\n"
    "\n"
    "    >>> from tavrel.core.data import text_file_data\n"
    "    >>> t = text_file_data('curve.dat', delimiter=',', skiprows=1, coord_columns='0')\n";

// The module object the process was initialised with; set once, for the life of the process.
inline PyObject* initialised_module = nullptr;

namespace detail {

// Every function of the module, in the order start-up creates them: the methods of data_obj,
// the function data, the methods of datastack_obj, then datastack, text_file_data and
// text_file_data_simple.
template <class Visit>
void for_each_function(Visit&& visit) {
    for (function_definition& definition : data_obj_methods) visit(definition);
    visit(data_function_spec);
    for (function_definition& definition : datastack_obj_methods) visit(definition);
    visit(datastack_function_spec);
    visit(text_file_data_function_spec);
    visit(text_file_data_simple_function_spec);
}

// The interned names and every function's tuple of defaults; kept, like the module, for the
// life of the process.
inline void make_constants() {
    make_module_names();
    for_each_function([](function_definition& definition) {
        PyObject* const defaults = make_defaults(definition.signature).release();
        // A start-up that failed before left the tuples of its own attempt.
        Py_XDECREF(std::exchange(definition.defaults, defaults));
    });
}

// The interpreter's table of loaded modules gets this module under its full name unless an
// entry is there already (the import machinery adds it too, after start-up).
inline void register_in_module_table(PyObject* module) {
    PyObject* const modules = PyImport_GetModuleDict();
    const int present = PyDict_Contains(modules, py_ref(checked(PyUnicode_FromString(module_name))).get());
    check_status(present);
    if (present == 0) check_status(PyDict_SetItemString(modules, module_name, module));
}

// Readies the type, publishes its table in __pyx_vtable__ and adds it to the module.
template <class Handle>
void add_wrapper_type(PyObject* module, const char* attribute) {
    PyTypeObject* const type = wrapper_type<Handle>();
    check_status(PyType_Ready(type));
    publish_native_table(type, &native_table<Handle>);
    check_status(PyModule_AddObjectRef(module, attribute, reinterpret_cast<PyObject*>(type)));
}

inline void import_framework_types() {
    imported.builtin_type = import_type("builtins", "type", static_cast<Py_ssize_t>(sizeof(PyHeapTypeObject)), false);
    imported.double_array = import_type("tavrel.core.array", "double_array_obj", wrapper_size, true);
    imported.mask_array = import_type("tavrel.core.array", "mask_array_obj", wrapper_size, true);
    imported.cplx_array = import_type("tavrel.core.array", "cplx_array_obj", wrapper_size, true);
    imported.setting = import_type("tavrel.core.entities", "setting_obj", wrapper_size, true);
    imported.variable = import_type("tavrel.core.entities", "variable_obj", wrapper_size, true);
    imported.parameter = import_type("tavrel.core.entities", "parameter_obj", wrapper_size, true);
    imported.constraint = import_type("tavrel.core.entities", "constraint_obj", wrapper_size, true);
    imported.bool_functor = import_type("tavrel.core.entities", "bool_functor_obj", wrapper_size, true);
    imported.functor = import_type("tavrel.core.entities", "functor_obj", wrapper_size, true);
    imported.cplx_functor = import_type("tavrel.core.entities", "cplx_functor_obj", wrapper_size, true);
}

inline void set_global(const char* name, PyObject* value) {
    check_status(PyDict_SetItemString(module_dict, name, value));
}

inline void import_python_modules() {
    set_global("warnings", owned(PyImport_ImportModule("warnings")).get());
    for (const char* name : {"Any", "List", "Optional", "Tuple", "Union"})
        set_global(name, import_from("typing", name).get());
    set_global("np", owned(PyImport_ImportModule("numpy")).get());
    set_global("ArrayLike", import_from("numpy.typing", "ArrayLike").get());
    for (const char* name : {"_repr_object", "decode", "encode"})
        set_global(name, import_from("tavrel.core.common", name).get());
    for (const char* name : {"double_array", "mask_array"})
        set_global(name, import_from("tavrel.core.array", name).get());
}

inline void set_all() {
    const py_ref all = owned(Py_BuildValue("[sssss]", "data", "datastack", "text_file_data", "data_obj", "datastack_obj"));
    set_global("__all__", all.get());
}

// A method is stored in its type, a module function in the module's globals.
inline void create_functions() {
    const py_ref name = owned(PyUnicode_InternFromString(module_name));
    for_each_function([&name](const function_definition& definition) {
        const py_ref function = make_function(definition, name.get());
        if (definition.self_type == nullptr) {
            set_global(definition.signature.name, function.get());
            return;
        }
        check_status(PyDict_SetItemString(definition.self_type->tp_dict, definition.signature.name, function.get()));
        PyType_Modified(definition.self_type);
    });
}

inline void run_start_up(PyObject* module, bool& constants_made) {
    initialised_module = module;
    Py_INCREF(module);
    module_dict = PyModule_GetDict(module);
    Py_INCREF(module_dict);
    check_status(PyModule_AddObjectRef(module, "__builtins__", checked(PyImport_AddModule("builtins"))));

    check_python_version(PY_MAJOR_VERSION, PY_MINOR_VERSION, Py_GetVersion(), module_name);

    make_constants();
    constants_made = true;

    register_in_module_table(module);

    add_wrapper_type<core::data_t>(module, "data_obj");
    add_wrapper_type<core::datastack_t>(module, "datastack_obj");
    check_status(PyType_Ready(&function_type));

    import_framework_types();
    import_python_modules();
    set_all();
    create_functions();
}

inline int module_exec(PyObject* module) {
    if (initialised_module != nullptr) {
        if (initialised_module == module) return 0;
        PyErr_SetString(PyExc_RuntimeError,
                        "Module 'data' has already been imported. Re-initialisation is not supported.");
        return -1;
    }
    bool constants_made = false;
    try {
        run_start_up(module, constants_made);
        return 0;
    } catch (...) {
        set_python_error_from_current_exception();
    }
    if (constants_made && PyErr_Occurred()) add_traceback({"init tavrel.core.data"});
    // A later import may try again with a new module object.
    Py_CLEAR(module_dict);
    Py_CLEAR(initialised_module);
    if (!PyErr_Occurred()) PyErr_SetString(PyExc_ImportError, "init tavrel.core.data");
    return -1;
}

// The interpreter's default module object for the name the import system asks for.
inline PyObject* module_create(PyObject* module_spec, PyModuleDef*) {
    const py_ref name(PyObject_GetAttrString(module_spec, "name"));
    if (!name) return nullptr;
    return PyModule_NewObject(name.get());
}

inline PyModuleDef_Slot module_slots[] = {
    {Py_mod_create, reinterpret_cast<void*>(module_create)},
    {Py_mod_exec, reinterpret_cast<void*>(module_exec)},
    {0, nullptr},
};

inline PyModuleDef module_definition = {
    PyModuleDef_HEAD_INIT, "data", module_doc, 0, nullptr, module_slots, nullptr, nullptr, nullptr,
};

}  // namespace detail

}  // namespace tavrel::python
