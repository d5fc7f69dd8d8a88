// The framework's wrapper types that the module imports, with their native tables (the
// layout and the table convention are tavrel/python/wrapper_object.hpp's): imported and checked
// at start-up, then used to hand the system's arrays, parameters and settings to Python. The
// module's own tables are built with its types.
#pragma once

#include <Python.h>

#include <cstddef>
#include <memory>

#include "arguments.hpp"
#include "tavrel/core/data/array.hpp"
#include "tavrel/core/entities/errors.hpp"
#include "tavrel/python/references.hpp"
#include "tavrel/python/wrapper_object.hpp"

namespace tavrel::python {

// A table of another module: only the entries this module calls are given a type below.
using native_entry = void (*)();

struct imported_type {
    PyTypeObject* type = nullptr;
    native_entry* table = nullptr;
};

struct imported_types {
    imported_type builtin_type;
    imported_type double_array;
    imported_type mask_array;
    imported_type cplx_array;
    imported_type setting;
    imported_type variable;
    imported_type parameter;
    imported_type constraint;
    imported_type bool_functor;
    imported_type functor;
    imported_type cplx_functor;
};

// Imported once at start-up; the types are kept for the life of the process.
inline imported_types imported;

// The type named class_name in module_name, checked to be a type whose instances have at least
// the expected size (a larger one only warns), and, when with_table, its native table.
inline imported_type import_type(const char* module_name, const char* class_name, Py_ssize_t expected_size,
                                 bool with_table) {
    const py_ref module = owned(PyImport_ImportModule(module_name));
    py_ref attribute = owned(PyObject_GetAttrString(module.get(), class_name));
    if (!PyType_Check(attribute.get())) {
        PyErr_Format(PyExc_TypeError, "%.200s.%.200s is not a type object", module_name, class_name);
        throw python_error_set{};
    }
    auto* const type = reinterpret_cast<PyTypeObject*>(attribute.get());
    const Py_ssize_t size = type->tp_basicsize;
    static constexpr const char* size_changed =
        "%.200s.%.200s size changed, may indicate binary incompatibility. Expected %zd from C header, got %zd from "
        "PyObject";
    if (size < expected_size) {
        PyErr_Format(PyExc_ValueError, size_changed, module_name, class_name, expected_size, size);
        throw python_error_set{};
    }
    if (size > expected_size) {
        check_status(
            PyErr_WarnFormat(PyExc_RuntimeWarning, 0, size_changed, module_name, class_name, expected_size, size));
    }
    imported_type result;
    if (with_table) {
        void* const table = native_table_of(type);
        if (table == nullptr) {
            PyErr_SetString(PyExc_RuntimeError, "invalid vtable found for imported type");
            throw python_error_set{};
        }
        result.table = static_cast<native_entry*>(table);
    }
    result.type = reinterpret_cast<PyTypeObject*>(attribute.release());
    return result;
}

// Hands a heap handle to entry `entry` of an imported table (a function of the handle pointer
// that returns the new wrapper). The entry takes the handle only when it succeeds: on failure
// the handle is still the caller's, and is deleted here.
template <class Handle>
inline py_ref wrap_with(const imported_type& type, std::size_t entry, std::unique_ptr<Handle> handle) {
    using wrap_function = PyObject* (*)(Handle*);
    const auto wrap = reinterpret_cast<wrap_function>(type.table[entry]);
    PyObject* const object = wrap(handle.get());
    if (object == nullptr) throw python_error_set{};
    handle.release();
    return py_ref(object);
}

inline py_ref wrap_double_array(const core::array_t<double>& array) {
    return wrap_with(imported.double_array, 2, std::make_unique<core::array_t<double>>(array));
}
inline py_ref wrap_mask_array(const core::array_t<bool>& array) {
    return wrap_with(imported.mask_array, 2, std::make_unique<core::array_t<bool>>(array));
}

// What the module uses a result of the array module as: its type is checked first, then its
// array is read by reference.
template <class T>
inline core::array_t<T>& array_of(PyObject* object, const imported_type& type) {
    if (!PyObject_TypeCheck(object, type.type)) raise_cannot_convert(object, type.type);
    auto* const handle = as_wrapper<core::array_t<T>>(object)->thisptr;
    tavrel_assert(handle != nullptr, "Implementation is empty");
    return *handle;
}

}  // namespace tavrel::python
