// The native method tables through which extension modules of the framework create each other's
// wrapper objects. Every wrapper type has the same instance layout (object header, table
// pointer, one owned pointer to a heap handle) and publishes its table as an unnamed capsule in
// its type attribute __pyx_vtable__. This header imports the framework's types with their
// tables and checks them; the module's own tables are built with its types.
#pragma once

#include <Python.h>

#include <cstddef>
#include <memory>

#include "references.hpp"
#include "tavrel/core/data/array.hpp"
#include "tavrel/core/entities/errors.hpp"

namespace tavrel::python {

template <class Table, class Handle>
struct wrapper_layout {
    PyObject_HEAD
    Table* table;
    // Owned: deleted with the wrapper.
    Handle* thisptr;
};

// The size an imported wrapper type must have at least: the three parts above.
inline constexpr Py_ssize_t wrapper_size = static_cast<Py_ssize_t>(sizeof(wrapper_layout<void, void>));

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
    if (size < expected_size) {
        PyErr_Format(PyExc_ValueError,
                     "%.200s.%.200s size changed, may indicate binary incompatibility. Expected %zd from C header, got "
                     "%zd from PyObject",
                     module_name, class_name, expected_size, size);
        throw python_error_set{};
    }
    if (size > expected_size) {
        check_status(PyErr_WarnFormat(PyExc_RuntimeWarning, 0,
                                      "%.200s.%.200s size changed, may indicate binary incompatibility. Expected %zd "
                                      "from C header, got %zd from PyObject",
                                      module_name, class_name, expected_size, size));
    }
    imported_type result;
    if (with_table) {
        // Read from the type's own dictionary, as the table belongs to that type and not to a base.
        PyObject* const capsule = type->tp_dict != nullptr ? PyDict_GetItemString(type->tp_dict, "__pyx_vtable__") : nullptr;
        void* const table = capsule != nullptr && PyCapsule_IsValid(capsule, nullptr) ? PyCapsule_GetPointer(capsule, nullptr) : nullptr;
        if (table == nullptr) {
            if (!PyErr_Occurred()) PyErr_SetString(PyExc_RuntimeError, "invalid vtable found for imported type");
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

// What the module uses a result of the array module as: its type is checked first ("Cannot
// convert"), then its array is read by reference.
template <class T>
inline core::array_t<T>& array_of(PyObject* object, const imported_type& type) {
    if (!PyObject_TypeCheck(object, type.type)) {
        PyErr_Format(PyExc_TypeError, "%.1sCannot convert %.200s to %.200s", "", Py_TYPE(object)->tp_name,
                     type.type->tp_name);
        throw python_error_set{};
    }
    auto* const handle = reinterpret_cast<wrapper_layout<void, core::array_t<T>>*>(object)->thisptr;
    tavrel_assert(handle != nullptr, "Implementation is empty");
    return *handle;
}

}  // namespace tavrel::python
