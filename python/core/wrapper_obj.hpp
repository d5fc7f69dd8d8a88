// What the module's two wrapper types share: an object owns one heap handle (handles share
// the implementation, so several wrappers may show the same entity), publishes set_ptr and
// from_ptr in its native table, and reads and changes the entity's name, parameters, settings
// and observer the same way. The layout, creation and the table entries are those of every
// wrapper type of the framework (tavrel/python/wrapper_object.hpp); what is this module's own is
// that its types are static, which shows in their deallocation.
#pragma once

#include <Python.h>

#include <memory>
#include <utility>
#include <vector>

#include "arguments.hpp"
#include "exceptions.hpp"
#include "function_obj.hpp"
#include "module_globals.hpp"
#include "native_tables.hpp"
#include "tavrel/core/entities/setting.hpp"
#include "tavrel/python/references.hpp"
#include "tavrel/python/wrapper_object.hpp"

namespace tavrel::python {

// The Python type of a kind of handle; defined with the type.
template <class Handle>
PyTypeObject* wrapper_type();

// Published for other extension modules in the type's __pyx_vtable__.
template <class Handle>
inline handle_table<Handle> native_table{wrapper_set_ptr<Handle>, wrapper_from_ptr<Handle, wrapper_type<Handle>>};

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

// The name under which an entry point of the type of Handle reports failures ("__len__",
// "name.__set__").
template <class Handle>
entry_name entry_of(const char* member) {
    return {wrapper_type<Handle>()->tp_name, member};
}

namespace detail {

// Dropping the handle may release the last reference to a bound observer and so run Python
// code; an exception pending in the caller survives that. The type is static: nothing to
// release but the object.
template <class Handle>
void wrapper_dealloc(PyObject* object) {
    PyObject *type, *value, *traceback;
    PyErr_Fetch(&type, &value, &traceback);
    delete_handle<Handle>(object);
    PyErr_Restore(type, value, traceback);
    Py_TYPE(object)->tp_free(object);
}

template <class Handle>
Py_ssize_t wrapper_length(PyObject* object) {
    return guarded<Py_ssize_t>(entry_of<Handle>("__len__"), -1, [&] {
        return static_cast<Py_ssize_t>(require_implementation(handle_of<Handle>(object)).size());
    });
}

template <class Handle>
PyObject* wrapper_repr(PyObject* object) {
    return guarded(entry_of<Handle>("__repr__"), [&] {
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
    return guarded(entry_of<Handle>("parameters.__get__"),
                   [&] { return wrap_all(handle_of<Handle>(object).parameters(), imported.parameter); });
}

// The entity's own settings ("Name" and "Notes" included), in visiting order.
template <class Handle>
PyObject* wrapper_get_settings(PyObject* object, void*) {
    return guarded(entry_of<Handle>("settings.__get__"), [&] {
        std::vector<core::setting_t> settings;
        handle_of<Handle>(object).iterate_settings(
            [&settings](core::setting_t& setting) { settings.push_back(setting); }, 0);
        return wrap_all(settings, imported.setting);
    });
}

template <class Handle>
PyObject* wrapper_get_name(PyObject* object, void*) {
    return guarded(entry_of<Handle>("name.__get__"),
                   [&] { return decode(handle_of<Handle>(object).name()).release(); });
}

// Not silent: the entity is told, and so are its observer and the stacks that hold it.
template <class Handle>
int wrapper_set_name(PyObject* object, PyObject* value, void*) {
    if (value == nullptr) {
        return guarded<int>(entry_of<Handle>("name.__del__"), -1, [] {
            PyErr_SetString(PyExc_NotImplementedError, "__del__");
            return -1;
        });
    }
    return guarded<int>(entry_of<Handle>("name.__set__"), -1, [&] {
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

inline constexpr parameter_spec bind_parameters[] = {{"observer", nullptr, none}};
inline constexpr parameter_spec setstate_parameters[] = {{"state"}};

}  // namespace detail

// The methods both types have, in the table of the type of Handle; each type words the
// docstrings for what it holds.
template <class Handle>
function_definition get_hash_int_method(const char* doc) {
    return method(wrapper_type<Handle>(), takes("get_hash_int"), detail::wrapper_get_hash_int<Handle>, doc);
}
template <class Handle>
function_definition on_state_changed_method(const char* doc) {
    return method(wrapper_type<Handle>(), takes("on_state_changed"), detail::wrapper_on_changed, doc);
}
template <class Handle>
function_definition on_value_changed_method(const char* doc) {
    return method(wrapper_type<Handle>(), takes("on_value_changed"), detail::wrapper_on_changed, doc);
}
template <class Handle>
function_definition bind_python_object_method(const char* doc) {
    return method(wrapper_type<Handle>(), takes("bind_python_object", detail::bind_parameters),
                  detail::wrapper_bind_python_object<Handle>, doc);
}
template <class Handle>
function_definition unbind_python_object_method(const char* doc) {
    return method(wrapper_type<Handle>(), takes("unbind_python_object"), detail::wrapper_unbind_python_object<Handle>,
                  doc);
}
template <class Handle>
function_definition reduce_method(const char* doc) {
    return method(wrapper_type<Handle>(), takes("__reduce__"), detail::refuse_pickling, doc);
}
template <class Handle>
function_definition setstate_method(const char* doc) {
    return method(wrapper_type<Handle>(), takes("__setstate__", detail::setstate_parameters), detail::refuse_pickling,
                  doc);
}

// The type's slots that both wrapper types fill alike; the caller adds the name, docstring,
// properties and any slot of its own.
template <class Handle>
PyTypeObject wrapper_type_slots() {
    PyTypeObject type = blank_type();
    type.tp_basicsize = sizeof(wrapper_object<Handle>);
    type.tp_dealloc = detail::wrapper_dealloc<Handle>;
    type.tp_repr = detail::wrapper_repr<Handle>;
    static PySequenceMethods sequence{};
    sequence.sq_length = detail::wrapper_length<Handle>;
    static PyMappingMethods mapping{};
    mapping.mp_length = detail::wrapper_length<Handle>;
    type.tp_as_sequence = &sequence;
    type.tp_as_mapping = &mapping;
    type.tp_flags = Py_TPFLAGS_DEFAULT | Py_TPFLAGS_BASETYPE;
    type.tp_new = wrapper_new<Handle, &native_table<Handle>>;
    return type;
}

}  // namespace tavrel::python
