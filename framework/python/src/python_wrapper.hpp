// The stand-in modules' wrapper types: the framework's wrapper layout and table entries
// (tavrel/python/wrapper_object.hpp) on heap types, which each module creates from a type
// description when it starts.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include "tavrel/python/references.hpp"
#include "tavrel/python/wrapper_object.hpp"

namespace tavrel::framework {

using python::as_wrapper;
using python::handle_of;

// The type of each kind of handle, recorded when its module creates it; from_ptr finds it here
// for as long as the process runs.
template <class Handle>
struct wrapper_registry {
    static inline PyTypeObject* type = nullptr;
};

template <class Handle>
PyTypeObject* registered_type() {
    return wrapper_registry<Handle>::type;
}

// The table entries set_ptr and from_ptr of the type of Handle.
template <class Handle>
inline constexpr auto* set_ptr = &python::wrapper_set_ptr<Handle>;
template <class Handle>
inline constexpr auto* from_ptr = &python::wrapper_from_ptr<Handle, registered_type<Handle>>;

// Unlike the data module's static types, a heap type is held by each of its instances: the
// instance releases its type after its own memory.
template <class Handle>
void wrapper_dealloc(PyObject* object) {
    PyTypeObject* const type = Py_TYPE(object);
    python::delete_handle<Handle>(object);
    type->tp_free(object);
    Py_DECREF(type);
}

// Creates the type from its description, records it, publishes its table (which must live as
// long as the process) and adds the type to the module.
template <class Handle>
void add_wrapper_type(PyObject* module, PyType_Spec& type_spec, void* table) {
    python::py_ref type = python::owned(PyType_FromModuleAndSpec(module, &type_spec, nullptr));
    python::publish_native_table(reinterpret_cast<PyTypeObject*>(type.get()), table);
    python::check_status(PyModule_AddType(module, reinterpret_cast<PyTypeObject*>(type.get())));
    // The registry keeps its own reference: from_ptr may be called as long as the process runs.
    wrapper_registry<Handle>::type = reinterpret_cast<PyTypeObject*>(type.release());
}

}  // namespace tavrel::framework
