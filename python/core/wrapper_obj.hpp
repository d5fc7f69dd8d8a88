// What the module's two wrapper types share: an object owns one heap handle (handles share
// the implementation, so several wrappers may show the same entity), publishes set_ptr and
// from_ptr in its native table, and reads and changes the entity's name, parameters, settings
// and observer the same way. Each type names its entry points for tracebacks in its
// specialisation of wrapper_names.
#pragma once

#include <Python.h>

#include <memory>
#include <utility>
#include <vector>

#include "arguments.hpp"
#include "exceptions.hpp"
#include "function_obj.hpp"
#include "implementation.hpp"
#include "module_globals.hpp"
#include "native_tables.hpp"
#include "references.hpp"
#include "tavrel/core/entities/setting.hpp"

namespace tavrel::python {

// Published for other extension modules in the type's __pyx_vtable__; entries in this order.
template <class Handle>
struct wrapper_table {
    PyObject* (*set_ptr)(PyObject* object, Handle* handle);
    PyObject* (*from_ptr)(Handle* handle);
};

template <class Handle>
using wrapper_obj = wrapper_layout<wrapper_table<Handle>, Handle>;

// The Python type of a kind of handle; defined with the type.
template <class Handle>
PyTypeObject& wrapper_type();

// Traceback names of the shared entry points; specialised with each type by
// TAVREL_WRAPPER_NAMES.
template <class Handle>
struct wrapper_names;

// Declares the type of a handle kind and names its shared entry points after the type's name.
#define TAVREL_WRAPPER_NAMES(handle, type_name)                                                        \
    template <>                                                                                        \
    struct wrapper_names<handle> {                                                                     \
        static constexpr const char* length = "tavrel.core.data." type_name ".__len__";                \
        static constexpr const char* repr = "tavrel.core.data." type_name ".__repr__";                 \
        static constexpr const char* parameters = "tavrel.core.data." type_name ".parameters.__get__"; \
        static constexpr const char* settings = "tavrel.core.data." type_name ".settings.__get__";     \
        static constexpr const char* name_get = "tavrel.core.data." type_name ".name.__get__";         \
        static constexpr const char* name_set = "tavrel.core.data." type_name ".name.__set__";         \
        static constexpr const char* name_del = "tavrel.core.data." type_name ".name.__del__";         \
    };                                                                                                 \
    template <>                                                                                        \
    inline PyTypeObject& wrapper_type<handle>()

template <class Handle>
Handle& handle_of(PyObject* object) {
    return *reinterpret_cast<wrapper_obj<Handle>*>(object)->thisptr;
}

namespace detail {

// The object takes the handle over. Installing the handle the object already owns changes
// nothing: deleting "the old one" first would leave it pointing at freed memory.
template <class Handle>
PyObject* wrapper_set_ptr(PyObject* object, Handle* handle) {
    auto* const wrapper = reinterpret_cast<wrapper_obj<Handle>*>(object);
    if (wrapper->thisptr != handle) {
        delete wrapper->thisptr;
        wrapper->thisptr = handle;
    }
    Py_RETURN_NONE;
}

// A new object made as calling the type makes it, owning the given handle. When the object
// cannot be made the handle is still the caller's.
template <class Handle>
PyObject* wrapper_from_ptr(Handle* handle) {
    PyObject* const object = PyObject_CallNoArgs(reinterpret_cast<PyObject*>(&wrapper_type<Handle>()));
    if (object == nullptr) return nullptr;
    auto* const wrapper = reinterpret_cast<wrapper_obj<Handle>*>(object);
    delete wrapper->thisptr;
    wrapper->thisptr = handle;
    return object;
}

}  // namespace detail

template <class Handle>
inline wrapper_table<Handle> native_table{detail::wrapper_set_ptr<Handle>, detail::wrapper_from_ptr<Handle>};

// The handle, copied to the heap and installed in object with set_ptr.
template <class Handle>
void install_handle(PyObject* object, Handle handle) {
    auto heap_handle = std::make_unique<Handle>(std::move(handle));
    const py_ref result = owned(native_table<Handle>.set_ptr(object, heap_handle.get()));
    heap_handle.release();
}

// A new object of the handle's type owning a heap copy of the handle, made with from_ptr.
template <class Handle>
py_ref wrap_handle(Handle handle) {
    auto heap_handle = std::make_unique<Handle>(std::move(handle));
    PyObject* const created = native_table<Handle>.from_ptr(heap_handle.get());
    if (created == nullptr) throw python_error_set{};
    heap_handle.release();
    return py_ref(created);
}

namespace detail {

// Any arguments are ignored; subclass instances own their empty handle before the subclass's
// own initialisation runs.
template <class Handle>
PyObject* wrapper_new(PyTypeObject* type, PyObject*, PyObject*) {
    PyObject* const object = type->tp_alloc(type, 0);
    if (object == nullptr) return nullptr;
    auto* const wrapper = reinterpret_cast<wrapper_obj<Handle>*>(object);
    wrapper->table = &native_table<Handle>;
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

// Dropping the handle may release the last reference to a bound observer and so run Python
// code; an exception pending in the caller survives that.
template <class Handle>
void wrapper_dealloc(PyObject* object) {
    PyObject *type, *value, *traceback;
    PyErr_Fetch(&type, &value, &traceback);
    auto* const wrapper = reinterpret_cast<wrapper_obj<Handle>*>(object);
    delete wrapper->thisptr;
    wrapper->thisptr = nullptr;
    PyErr_Restore(type, value, traceback);
    Py_TYPE(object)->tp_free(object);
}

template <class Handle>
Py_ssize_t wrapper_length(PyObject* object) {
    return guarded<Py_ssize_t>(wrapper_names<Handle>::length, -1, [&] {
        return static_cast<Py_ssize_t>(require_implementation(handle_of<Handle>(object)).size());
    });
}

template <class Handle>
PyObject* wrapper_repr(PyObject* object) {
    return guarded(wrapper_names<Handle>::repr, [&] {
        const py_ref function = module_global(names.repr_object);
        return PyObject_CallOneArg(function.get(), object);
    });
}

// Each element is a new heap handle given to entry 1 of the entity module's table.
template <class Element>
PyObject* wrap_all(const std::vector<Element>& handles, const imported_type& type) {
    py_ref list = owned(PyList_New(0));
    for (const Element& handle : handles) {
        const py_ref element = wrap_with(type, 1, std::make_unique<Element>(handle));
        check_status(PyList_Append(list.get(), element.get()));
    }
    return list.release();
}

template <class Handle>
PyObject* wrapper_get_parameters(PyObject* object, void*) {
    return guarded(wrapper_names<Handle>::parameters,
                   [&] { return wrap_all(handle_of<Handle>(object).parameters(), imported.parameter); });
}

// The entity's own settings ("Name" and "Notes" included), in visiting order.
template <class Handle>
PyObject* wrapper_get_settings(PyObject* object, void*) {
    return guarded(wrapper_names<Handle>::settings, [&] {
        std::vector<core::setting_t> settings;
        handle_of<Handle>(object).iterate_settings(
            [&settings](core::setting_t& setting) { settings.push_back(setting); }, 0);
        return wrap_all(settings, imported.setting);
    });
}

template <class Handle>
PyObject* wrapper_get_name(PyObject* object, void*) {
    return guarded(wrapper_names<Handle>::name_get,
                   [&] { return decode(handle_of<Handle>(object).name()).release(); });
}

// Not silent: the entity is told, and so are its observer and the stacks that hold it.
template <class Handle>
int wrapper_set_name(PyObject* object, PyObject* value, void*) {
    if (value == nullptr) {
        return guarded<int>(wrapper_names<Handle>::name_del, -1, [] {
            PyErr_SetString(PyExc_NotImplementedError, "__del__");
            return -1;
        });
    }
    return guarded<int>(wrapper_names<Handle>::name_set, -1, [&] {
        require_exact_str(value, "val");
        handle_of<Handle>(object).set_name(encode(value));
        return 0;
    });
}

// ---- methods ----

template <class Handle>
PyObject* wrapper_get_hash_int(PyObject* self, PyObject* const*, PyObject*) {
    return PyLong_FromSize_t(handle_of<Handle>(self).get_hash_int());
}

// The default observer hooks: a subclass overrides them to react to changes.
inline PyObject* wrapper_on_changed(PyObject*, PyObject* const*, PyObject*) { Py_RETURN_NONE; }

template <class Handle>
PyObject* wrapper_bind_python_object(PyObject* self, PyObject* const* values, PyObject*) {
    PyObject* const target = values[0] == Py_None ? self : values[0];
    require_implementation(handle_of<Handle>(self)).bind_python_object(target);
    Py_RETURN_NONE;
}

template <class Handle>
PyObject* wrapper_unbind_python_object(PyObject* self, PyObject* const*, PyObject*) {
    require_implementation(handle_of<Handle>(self)).unbind_python_object();
    Py_RETURN_NONE;
}

// Copying through the pickle protocol would need an entity built from nothing but its values.
inline PyObject* refuse_pickling(PyObject*, PyObject* const*, PyObject*) {
    PyErr_SetString(PyExc_TypeError, "no default __reduce__ due to non-trivial __cinit__");
    return nullptr;
}

// `from module import name`, at call time: a widget module that cannot be imported, or lacks the
// name, fails the call with the interpreter's ImportError.
inline py_ref import_from(const char* module_name, const char* name) {
    const py_ref module = owned(PyImport_ImportModule(module_name));
    PyObject* const value = PyObject_GetAttrString(module.get(), name);
    if (value == nullptr && PyErr_ExceptionMatches(PyExc_AttributeError)) {
        PyErr_Clear();
        PyErr_Format(PyExc_ImportError, "cannot import name '%s' from '%s'", name, module_name);
    }
    return owned(value);
}

// isinstance(value, type), an exception of the test propagating.
inline bool is_instance(PyObject* value, PyObject* type) {
    const int result = PyObject_IsInstance(value, type);
    check_status(result);
    return result != 0;
}

inline constexpr parameter_spec bind_parameters[] = {{"observer", nullptr}};
inline constexpr parameter_spec setstate_parameters[] = {{"state", nullptr}};

}  // namespace detail

// The type's slots that both wrapper types fill alike; the caller adds the name, docstring,
// properties and any slot of its own.
template <class Handle>
PyTypeObject wrapper_type_slots() {
    PyTypeObject type = blank_type();
    type.tp_basicsize = sizeof(wrapper_obj<Handle>);
    type.tp_dealloc = detail::wrapper_dealloc<Handle>;
    type.tp_repr = detail::wrapper_repr<Handle>;
    static PySequenceMethods sequence{};
    sequence.sq_length = detail::wrapper_length<Handle>;
    static PyMappingMethods mapping{};
    mapping.mp_length = detail::wrapper_length<Handle>;
    type.tp_as_sequence = &sequence;
    type.tp_as_mapping = &mapping;
    type.tp_flags = Py_TPFLAGS_DEFAULT | Py_TPFLAGS_BASETYPE;
    type.tp_new = detail::wrapper_new<Handle>;
    return type;
}

}  // namespace tavrel::python
