// The instance layout and native table shared by every wrapper type of the stand-in modules:
// the object header, a pointer to the type's native table and one owned heap handle, nothing
// more. Other extension modules check that layout by size when they import a type, read the
// handle through it, and reach the table through the unnamed capsule in the type's
// __pyx_vtable__.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include "python_errors.hpp"

namespace tavrel::framework {

template <class Handle>
struct wrapper_object {
    PyObject_HEAD
    void* vtable;
    // Owned: deleted with the object or when another handle is installed.
    Handle* thisptr;
};

// One wrapper type per handle type in a module: its type object and native table.
template <class Handle>
struct wrapper_registry {
    static inline PyTypeObject* type = nullptr;
    static inline void* vtable = nullptr;
};

template <class Handle>
wrapper_object<Handle>* as_wrapper(PyObject* object) {
    return reinterpret_cast<wrapper_object<Handle>*>(object);
}

// Every new object, of the type or of a subclass, owns a fresh empty handle: no operation ever
// meets a null handle pointer. Arguments are ignored.
template <class Handle>
PyObject* wrapper_new(PyTypeObject* type, PyObject*, PyObject*) {
    PyObject* object = type->tp_alloc(type, 0);
    if (object == nullptr) return nullptr;
    wrapper_object<Handle>* wrapper = as_wrapper<Handle>(object);
    wrapper->vtable = wrapper_registry<Handle>::vtable;
    try {
        wrapper->thisptr = new Handle();
    } catch (...) {
        set_python_error_from_exception();
        Py_DECREF(object);
        return nullptr;
    }
    return object;
}

template <class Handle>
void wrapper_dealloc(PyObject* object) {
    PyTypeObject* type = Py_TYPE(object);
    wrapper_object<Handle>* wrapper = as_wrapper<Handle>(object);
    Handle* handle = wrapper->thisptr;
    wrapper->thisptr = nullptr;
    delete handle;
    type->tp_free(object);
    Py_DECREF(type);
}

// Native table entries. The callers hold the interpreter lock.

// Deletes the handle the object owns and takes ownership of the given one; returns None.
template <class Handle>
PyObject* wrapper_set_ptr(PyObject* object, Handle* handle) {
    wrapper_object<Handle>* wrapper = as_wrapper<Handle>(object);
    Handle* previous = wrapper->thisptr;
    wrapper->thisptr = handle;
    if (previous != handle) delete previous;
    Py_RETURN_NONE;
}

// A new object, made as calling the type makes it, that owns the given handle; on failure null
// with the Python error set, and the handle is not taken.
template <class Handle>
PyObject* wrapper_from_ptr(Handle* handle) {
    PyObject* object = PyObject_CallNoArgs(reinterpret_cast<PyObject*>(wrapper_registry<Handle>::type));
    if (object == nullptr) return nullptr;
    wrapper_object<Handle>* wrapper = as_wrapper<Handle>(object);
    delete wrapper->thisptr;
    wrapper->thisptr = handle;
    return object;
}

// Creates the type from its type description, records it with its table, publishes the table and adds the
// type to the module. The table must live as long as the process (a static).
template <class Handle>
bool add_wrapper_type(PyObject* module, PyType_Spec* type_spec, void* vtable) {
    PyObject* type = PyType_FromModuleAndSpec(module, type_spec, nullptr);
    if (type == nullptr) return false;
    wrapper_registry<Handle>::vtable = vtable;
    PyObject* capsule = PyCapsule_New(vtable, nullptr, nullptr);
    const bool ok = capsule != nullptr && PyObject_SetAttrString(type, "__pyx_vtable__", capsule) == 0 &&
                    PyModule_AddType(module, reinterpret_cast<PyTypeObject*>(type)) == 0;
    Py_XDECREF(capsule);
    if (!ok) {
        Py_DECREF(type);
        return false;
    }
    // The registry keeps its own reference: from_ptr may be called as long as the process runs.
    wrapper_registry<Handle>::type = reinterpret_cast<PyTypeObject*>(type);
    return true;
}

}  // namespace tavrel::framework
