// The module's globals as the functions see them. encode, decode, _repr_object, double_array,
// mask_array, np and warnings are looked up at every call, so rebinding one in the module
// changes what the next call uses.
#pragma once

#include <Python.h>

#include <string>

#include "tavrel/python/references.hpp"

namespace tavrel::python {

// The module's dictionary, kept from start-up for the life of the process (the module is
// initialised once and never released).
inline PyObject* module_dict = nullptr;

// Interned names of the globals, attributes and keywords the functions use; made at start-up
// and never released, like the module.
struct module_names {
    PyObject* encode = nullptr;
    PyObject* decode = nullptr;
    PyObject* repr_object = nullptr;
    PyObject* double_array = nullptr;
    PyObject* mask_array = nullptr;
    PyObject* np = nullptr;
    PyObject* warnings = nullptr;
    PyObject* warn = nullptr;
    PyObject* ndarray = nullptr;
    PyObject* asarray = nullptr;
    PyObject* dtype = nullptr;
    PyObject* copy = nullptr;
    PyObject* flatten = nullptr;
    PyObject* shape = nullptr;
    PyObject* size = nullptr;
    PyObject* set_mask = nullptr;
    PyObject* config = nullptr;
    PyObject* add = nullptr;
};

inline module_names names;

inline PyObject* intern(const char* text) {
    PyObject* const name = PyUnicode_InternFromString(text);
    if (name == nullptr) throw python_error_set{};
    return name;
}

inline void make_module_names() {
    names.encode = intern("encode");
    names.decode = intern("decode");
    names.repr_object = intern("_repr_object");
    names.double_array = intern("double_array");
    names.mask_array = intern("mask_array");
    names.np = intern("np");
    names.warnings = intern("warnings");
    names.warn = intern("warn");
    names.ndarray = intern("ndarray");
    names.asarray = intern("asarray");
    names.dtype = intern("dtype");
    names.copy = intern("copy");
    names.flatten = intern("flatten");
    names.shape = intern("shape");
    names.size = intern("size");
    names.set_mask = intern("set_mask");
    names.config = intern("config");
    names.add = intern("add");
}

// A global of the module, else a builtin, else NameError, as Python code of the module would
// see it.
inline py_ref module_global(PyObject* name) {
    if (module_dict != nullptr) {
        PyObject* const value = PyDict_GetItemWithError(module_dict, name);
        if (value != nullptr) return py_ref::borrow(value);
        if (PyErr_Occurred()) throw python_error_set{};
    }
    PyObject* const builtins = PyEval_GetBuiltins();
    PyObject* const value = builtins != nullptr ? PyDict_GetItemWithError(builtins, name) : nullptr;
    if (value != nullptr) return py_ref::borrow(value);
    if (!PyErr_Occurred()) PyErr_Format(PyExc_NameError, "name '%U' is not defined", name);
    throw python_error_set{};
}

// function(argument, copy=True|False): how the array module and set_mask are called.
inline py_ref call_with_copy(PyObject* function, PyObject* argument, bool copy) {
    const py_ref arguments = owned(PyTuple_Pack(1, argument));
    const py_ref keywords = owned(PyDict_New());
    check_status(PyDict_SetItem(keywords.get(), names.copy, copy ? Py_True : Py_False));
    return owned(PyObject_Call(function, arguments.get(), keywords.get()));
}

// The system's strings are bytes: a str goes through the module's encode, whose result must be
// bytes (or a bytearray); nothing here picks an encoding.
inline std::string encode(PyObject* text) {
    const py_ref function = module_global(names.encode);
    const py_ref result = owned(PyObject_CallOneArg(function.get(), text));
    if (PyBytes_Check(result.get())) return std::string(PyBytes_AS_STRING(result.get()), PyBytes_GET_SIZE(result.get()));
    if (PyByteArray_Check(result.get()))
        return std::string(PyByteArray_AS_STRING(result.get()), PyByteArray_GET_SIZE(result.get()));
    PyErr_Format(PyExc_TypeError, "expected bytes, %.200s found", Py_TYPE(result.get())->tp_name);
    throw python_error_set{};
}

// A string of the system, handed to the module's decode as bytes; its result is returned as is.
inline py_ref decode(const std::string& text) {
    const py_ref bytes = owned(PyBytes_FromStringAndSize(text.data(), static_cast<Py_ssize_t>(text.size())));
    const py_ref function = module_global(names.decode);
    return owned(PyObject_CallOneArg(function.get(), bytes.get()));
}

}  // namespace tavrel::python
