// The wrapper objects through which the framework's extension modules hand handles to each
// other. Every wrapper type has the same instance layout: the object header, a pointer to the
// type's native table and one owned pointer to a heap handle, nothing more. A module publishes
// its type's table as an unnamed capsule in the type attribute __pyx_vtable__; a module that
// imports the type checks the layout by size, reads the handle through it and calls the
// table's entries directly, holding the interpreter lock.
//
// What every wrapper type does alike is here: the layout, creation with an empty handle, the
// table entries set_ptr and from_ptr, publishing and finding a table. How a module builds its
// types (static or heap types) and so how an object is deallocated is the module's own.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <utility>

#include "tavrel/core/entities/errors.hpp"
#include "tavrel/core/entities/implementation_access.hpp"
#include "tavrel/python/exception_translation.hpp"
#include "tavrel/python/references.hpp"

namespace tavrel::python {

template <class Handle>
struct wrapper_object {
    PyObject_HEAD
    // The type's native table, the one its __pyx_vtable__ publishes.
    void* table;
    // Owned: deleted with the object or when another handle is installed.
    Handle* thisptr;
};

// The size an imported wrapper type must have at least: the three parts above.
inline constexpr Py_ssize_t wrapper_size = static_cast<Py_ssize_t>(sizeof(wrapper_object<void>));

inline constexpr const char* native_table_attribute = "__pyx_vtable__";

// The table of a wrapper type whose only entries are these two, in this order.
template <class Handle>
struct handle_table {
    PyObject* (*set_ptr)(PyObject* object, Handle* handle);
    PyObject* (*from_ptr)(Handle* handle);
};

template <class Handle>
wrapper_object<Handle>* as_wrapper(PyObject* object) {
    return reinterpret_cast<wrapper_object<Handle>*>(object);
}

// Every object owns a handle from its creation on.
template <class Handle>
Handle& handle_of(PyObject* object) {
    return *as_wrapper<Handle>(object)->thisptr;
}

// The implementation behind a wrapper's handle. Operations that need one fail in order, never
// reach through a missing one.
template <class Handle>
auto& require_implementation(const Handle& handle) {
    auto* const implementation = core::entities::implementation_access::get(handle);
    tavrel_assert(implementation != nullptr, "Implementation is empty");
    return *implementation;
}

// tp_new of a wrapper type whose native table is *Table. Any arguments are ignored; every new
// object, of the type or of a subclass, owns a fresh empty handle before a subclass's own
// initialisation runs, so no operation ever meets a null handle pointer.
template <class Handle, auto* Table>
PyObject* wrapper_new(PyTypeObject* type, PyObject*, PyObject*) {
    PyObject* const object = type->tp_alloc(type, 0);
    if (object == nullptr) return nullptr;
    wrapper_object<Handle>* const wrapper = as_wrapper<Handle>(object);
    wrapper->table = Table;
    wrapper->thisptr = nullptr;
    try {
        wrapper->thisptr = new Handle();
    } catch (...) {
        set_python_error_from_current_exception();
        Py_DECREF(object);
        return nullptr;
    }
    return object;
}

// What every deallocation does first; freeing the object is left to the type.
template <class Handle>
void delete_handle(PyObject* object) {
    delete std::exchange(as_wrapper<Handle>(object)->thisptr, nullptr);
}

// Native table entry set_ptr: the object takes the given heap handle over and deletes the one
// it owned; returns None. The object never points at a deleted handle, not even while the old
// one goes (which may run Python code). Installing the handle the object already owns changes
// nothing: deleting "the old one" would free what the object holds.
template <class Handle>
PyObject* wrapper_set_ptr(PyObject* object, Handle* handle) {
    wrapper_object<Handle>* const wrapper = as_wrapper<Handle>(object);
    Handle* const previous = std::exchange(wrapper->thisptr, handle);
    if (previous != handle) delete previous;
    Py_RETURN_NONE;
}

// Native table entry from_ptr of the wrapper type that Type() returns: a new object, made as
// calling the type makes it, that owns the given heap handle in place of its fresh empty one.
// When the object cannot be made the result is null with the Python error set, and the handle
// is still the caller's.
template <class Handle, PyTypeObject* (*Type)()>
PyObject* wrapper_from_ptr(Handle* handle) {
    PyObject* const object = PyObject_CallNoArgs(reinterpret_cast<PyObject*>(Type()));
    if (object == nullptr) return nullptr;
    wrapper_object<Handle>* const wrapper = as_wrapper<Handle>(object);
    delete std::exchange(wrapper->thisptr, handle);
    return object;
}

// Publishes a readied type's native table as an unnamed capsule in the type's own dictionary.
// The table must live as long as the process: importers keep its address.
inline void publish_native_table(PyTypeObject* type, void* table) {
    const py_ref capsule = owned(PyCapsule_New(table, nullptr, nullptr));
    check_status(PyDict_SetItemString(type->tp_dict, native_table_attribute, capsule.get()));
    PyType_Modified(type);
}

// The native table a type publishes itself: read from its own dictionary, since a table belongs
// to that very type and not to a base. Null, with no Python error set, when the type has none or
// the attribute is not an unnamed capsule.
inline void* native_table_of(PyTypeObject* type) {
    PyObject* const capsule = type->tp_dict != nullptr ? PyDict_GetItemString(type->tp_dict, native_table_attribute)
                                                       : nullptr;
    if (capsule == nullptr || !PyCapsule_IsValid(capsule, nullptr)) return nullptr;
    return PyCapsule_GetPointer(capsule, nullptr);
}

}  // namespace tavrel::python
