// datastack_obj, the Python type of one data stack: it owns one heap datastack_t handle, adds,
// replaces, removes and returns the stack's data sets as data_obj objects (always sharing the
// data set, never copying it), reports the total number of points and shows the stack.
#pragma once

#include <Python.h>

#include <climits>
#include <cstddef>
#include <utility>

#include "arguments.hpp"
#include "data_obj.hpp"
#include "exceptions.hpp"
#include "function_obj.hpp"
#include "module_globals.hpp"
#include "tavrel/core/data/datastack.hpp"
#include "tavrel/python/references.hpp"
#include "tavrel/python/wrapper_object.hpp"
#include "wrapper_obj.hpp"

namespace tavrel::python {

// Presents a data stack to Python, with members going in and out as handles. On the way in, the
// object's type is checked, its handle copied and the copy moved into the stack; on the way out, a
// fresh data_obj receives the handle the stack returns. Bodies throw on failure or return null
// with an exception set, and function_vectorcall turns both into a Python error with a traceback
// entry. show first brings the configurations into a shape that matches the stack and then calls
// the widget class. The type's specialization is declared here because the function below already
// uses it.
template <>
inline PyTypeObject* wrapper_type<core::datastack_t>();

inline PyTypeObject* datastack_obj_type() { return wrapper_type<core::datastack_t>(); }

inline core::datastack_t& stack_of(PyObject* object) { return handle_of<core::datastack_t>(object); }

namespace detail {

// ---- properties ----

// The count is handed on as a 32-bit int; a total beyond its range is refused rather than
// wrapped into a wrong, possibly negative, number.
inline PyObject* datastack_obj_get_data_length(PyObject* object, void*) {
    // The lambda names its return type because its branches return nullptr and a PyObject pointer,
    // from which no common type could be deduced.
    return guarded(entry_of<core::datastack_t>("data_length.__get__"), [&]() -> PyObject* {
        const std::size_t length = require_implementation(stack_of(object)).data_length();
        // With the usual 32-bit int, 2147483647 points are still reported and 2147483648 raises
        // OverflowError. Past this test the cast to long loses nothing, since long is at least as
        // wide as int.
        if (length > static_cast<std::size_t>(INT_MAX)) {
            PyErr_Format(PyExc_OverflowError, "value too large to convert to %.200s", "int");
            return nullptr;
        }
        return PyLong_FromLong(static_cast<long>(length));
    });
}

// Only name has a setter; data_length, parameters and settings are read-only. The last entry of
// nulls marks the end for Python.
inline PyGetSetDef datastack_obj_getset[] = {
    {"data_length", datastack_obj_get_data_length, nullptr, "Get total number of data points.", nullptr},
    {"name", wrapper_get_name<core::datastack_t>, wrapper_set_name<core::datastack_t>, "Get datastack name.",
     nullptr},
    {"parameters", wrapper_get_parameters<core::datastack_t>, nullptr, "Get list of parameters.", nullptr},
    {"settings", wrapper_get_settings<core::datastack_t>, nullptr, "Get list of settings.", nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// ---- methods ----

// The returned object shares the member's data set: its mask or name changes are the stack's.
inline PyObject* datastack_obj_data(PyObject* self, PyObject* const* values, PyObject*) {
    // The index is converted before a wrapper is created, so a bad argument costs nothing further.
    const std::size_t index = index_value(values[0], "idx");
    py_ref result = owned(PyObject_CallNoArgs(reinterpret_cast<PyObject*>(data_obj_type())));
    // The new wrapper is filled with the handle found at the index. If that lookup throws, result
    // still owns the wrapper and releases it, so no half-made object reaches Python.
    install_handle(result.get(), require_implementation(stack_of(self)).data(index));
    return result.release();
}

inline PyObject* datastack_obj_add(PyObject* self, PyObject* const* values, PyObject*) {
    // This check has to precede data_of, which treats the object as a data_obj wrapper.
    require_instance(values[0], data_obj_type(), "obj");
    // Copying the handle leaves the caller's object usable: afterwards it and the stack both refer
    // to the one data set, and only the local copy is moved from.
    core::data_t member = data_of(values[0]);
    require_implementation(stack_of(self)).add(std::move(member));
    Py_RETURN_NONE;
}

inline PyObject* datastack_obj_set(PyObject* self, PyObject* const* values, PyObject*) {
    // The arguments are checked in the order they are given, index first, and the stack is touched
    // only after both have passed.
    const std::size_t index = index_value(values[0], "idx");
    require_instance(values[1], data_obj_type(), "obj");
    core::data_t member = data_of(values[1]);
    require_implementation(stack_of(self)).set(index, std::move(member));
    Py_RETURN_NONE;
}

inline PyObject* datastack_obj_erase(PyObject* self, PyObject* const* values, PyObject*) {
    // The argument goes through the same index_value conversion as in data and set, so the three
    // methods accept the same kinds of index.
    const std::size_t index = index_value(values[0], "idx");
    require_implementation(stack_of(self)).erase(index);
    Py_RETURN_NONE;
}

inline PyObject* datastack_obj_erase_all(PyObject* self, PyObject* const*, PyObject*) {
    require_implementation(stack_of(self)).erase_all();
    Py_RETURN_NONE;
}

// The configurations become a list of one DataConfig per data set: a single one is repeated,
// a list or tuple must hold only DataConfig objects (checked first) and match the stack's length.
inline py_ref data_configs_for(PyObject* self, PyObject* data_configs, PyObject* data_config_type) {
    // None stays None and reaches the widget class as such; it is not expanded to a list.
    if (data_configs == Py_None) return py_ref::borrow(data_configs);
    if (is_instance(data_configs, data_config_type)) {
        // The length is asked for through Python's length protocol. A negative answer means an
        // exception is already set, and the throw carries it unchanged to the guard.
        const Py_ssize_t length = PyObject_Length(self);
        if (length < 0) throw python_error_set{};
        // For a stack of three, one config c becomes [c, c, c]: the same object three times and
        // not copies, so a later change to c shows in each place. An empty stack gives an empty
        // list.
        py_ref repeated = owned(PyList_New(length));
        for (Py_ssize_t i = 0; i < length; ++i) {
            // PyList_SET_ITEM takes over a reference without adding one, so each slot needs its
            // own. Without this line the list would release references it never held.
            Py_INCREF(data_configs);
            PyList_SET_ITEM(repeated.get(), i, data_configs);
        }
        return repeated;
    }
    // Other iterables, such as a generator, are refused. The argument is walked through once,
    // measured and then passed on, which needs a container that can be read repeatedly.
    if (!PyList_Check(data_configs) && !PyTuple_Check(data_configs)) {
        PyErr_SetString(PyExc_TypeError, "data_configs must be a DataConfig instance or list of DataConfig instances");
        throw python_error_set{};
    }
    const py_ref iterator = owned(PyObject_GetIter(data_configs));
    while (PyObject* const next = PyIter_Next(iterator.get())) {
        const py_ref element(next);
        if (!is_instance(element.get(), data_config_type)) {
            PyErr_SetString(PyExc_TypeError, "All elements in data_configs must be DataConfig instances");
            throw python_error_set{};
        }
    }
    // A null from PyIter_Next can also mean a failed iteration, so the elements count as checked
    // only if no exception is set.
    if (PyErr_Occurred()) throw python_error_set{};
    // The count is compared after the element types, so a list that is wrong in both ways raises
    // TypeError. Two valid configs for a stack of three raise ValueError, with 2 and 3 in the
    // message.
    const Py_ssize_t given = PyObject_Length(data_configs);
    if (given < 0) throw python_error_set{};
    const Py_ssize_t length = PyObject_Length(self);
    if (length < 0) throw python_error_set{};
    if (given != length) {
        PyErr_Format(PyExc_ValueError, "Length of data_configs (%zd) must match length of datastack (%zd)", given,
                     length);
        throw python_error_set{};
    }
    // The caller's own list or tuple is passed on, not a copy.
    return py_ref::borrow(data_configs);
}

inline PyObject* datastack_obj_show(PyObject* self, PyObject* const* values, PyObject* extra) {
    PyObject* const config = values[1];
    const py_ref data_config_type = import_from("tavrel.utils.widgets.data", "DataConfig");
    // Not called here; imported all the same, so that a widget module without it fails every
    // show alike.
    const py_ref data_layout = import_from("tavrel.utils.widgets.data", "DataLayout");
    const py_ref layout = import_from("tavrel.utils.widgets.data", "DataStackLayout");
    const py_ref layout_config_type = import_from("tavrel.utils.widgets.base", "LayoutConfig");
    // None skips the check and is passed on below. The layout config is checked before the data
    // configs, so it is the one reported when both are wrong.
    if (config != Py_None && !is_instance(config, layout_config_type.get())) {
        PyErr_SetString(PyExc_TypeError, "config must be a LayoutConfig instance");
        return nullptr;
    }
    // This local owns the list, if one was built, until the widget call has returned.
    const py_ref data_configs = data_configs_for(self, values[0], data_config_type.get());
    // The widget class receives three positional arguments even when the caller gave none: show()
    // calls it with self, None and None.
    const py_ref arguments = owned(PyTuple_Pack(3, self, data_configs.get(), config));
    // extra goes on without being copied because nothing is added to it, unlike in data_obj's
    // show. It may be null, which PyObject_Call accepts as no keywords.
    return PyObject_Call(layout.get(), arguments.get(), extra);
}

// Shared by data and erase, which both read the index from values[0].
inline constexpr parameter_spec index_parameters[] = {{"idx", "int"}};
inline constexpr parameter_spec add_parameters[] = {{"obj", "data_obj"}};
// set reads idx from values[0] and obj from values[1], so this order and the body must change
// together.
inline constexpr parameter_spec set_parameters[] = {{"idx", "int"}, {"obj", "data_obj"}};
// Both are optional, so show's body tests for None rather than for a missing value. Names not
// listed here are collected in extra for the widget.
inline constexpr parameter_spec stack_show_parameters[] = {{"data_configs", "Optional[Any]", none},
                                                           {"config", "Optional[Any]", none}};

inline constexpr const char* stack_data_doc =
    "Get data object at index.\n"
    "\n"
    "Args:\n"
    "    idx: Data index\n"
    "\n"
    "Returns:\n"
    "    data_obj instance\n";

inline constexpr const char* add_doc =
    "Add a data object to the stack.\n"
    "\n"
    "The object's handle is copied and the copy moved into the stack: the stack shares the\n"
    "object's data set.\n"
    "\n"
    "Args:\n"
    "    obj: data_obj to add\n";

inline constexpr const char* set_doc =
    "Replace the data object at index.\n"
    "\n"
    "The object's handle is copied and the copy moved into the stack: the stack shares the\n"
    "object's data set.\n"
    "\n"
    "Args:\n"
    "    idx: Data index\n"
    "    obj: New data_obj\n";

inline constexpr const char* erase_doc =
    "Remove data object at index.\n"
    "\n"
    "Args:\n"
    "    idx: Data index to remove\n";

inline constexpr const char* stack_bind_doc =
    "Bind an observer to the data stack's change events, which include every change of its data.\n"
    "\n"
    "Args:\n"
    "    observer: object whose on_state_changed and on_value_changed methods are called on every\n"
    "        change; None binds this object itself\n";

inline constexpr const char* stack_show_doc =
    "Show data stack in a widget.\n"
    "\n"
    "Args:\n"
    "    data_configs: Either a single DataConfig applied to all data items, or a list of\n"
    "        DataConfig, one for each data item\n"
    "    config: Optional layout config for the stack widget\n"
    "    **kwargs: Further keywords for DataStackLayout\n"
    "\n"
    "Returns:\n"
    "    The DataStackLayout widget displaying the stack\n";

}  // namespace detail

// In the order they are created at start-up.
inline function_definition datastack_obj_methods[] = {
    get_hash_int_method<core::datastack_t>("Get the identity of the data stack: equal for objects that share it."),
    method(datastack_obj_type(), takes("data", detail::index_parameters), detail::datastack_obj_data,
           detail::stack_data_doc),
    method(datastack_obj_type(), takes("add", detail::add_parameters), detail::datastack_obj_add, detail::add_doc),
    method(datastack_obj_type(), takes("set", detail::set_parameters), detail::datastack_obj_set, detail::set_doc),
    method(datastack_obj_type(), takes("erase", detail::index_parameters), detail::datastack_obj_erase,
           detail::erase_doc),
    method(datastack_obj_type(), takes("erase_all"), detail::datastack_obj_erase_all, "Remove all data objects."),
    on_state_changed_method<core::datastack_t>("Called after every state change of a bound data stack."),
    on_value_changed_method<core::datastack_t>("Called after every value change of a bound data stack."),
    bind_python_object_method<core::datastack_t>(detail::stack_bind_doc),
    unbind_python_object_method<core::datastack_t>("Unbind the observer bound to the data stack."),
    method(datastack_obj_type(), takes("show", detail::stack_show_parameters, further_keywords::collected),
           detail::datastack_obj_show, detail::stack_show_doc),
    reduce_method<core::datastack_t>("Refused: data stacks cannot be pickled."),
    setstate_method<core::datastack_t>("Refused: data stacks cannot be pickled."),
};

template <>
inline PyTypeObject* wrapper_type<core::datastack_t>() {
    // Made on the first call and kept for the life of the process. The method table above already
    // calls this function while it is being initialized, which a local static allows whatever the
    // order of initialization.
    static PyTypeObject type = [] {
        PyTypeObject t = wrapper_type_slots<core::datastack_t>();
        // The part after the last dot, datastack_obj, is the name Python shows and the prefix of
        // the methods' qualified names, as in "datastack_obj.add".
        t.tp_name = "tavrel.core.data.datastack_obj";
        t.tp_doc = "Container class for multiple data objects.";
        // Set on the local copy before the static is initialized from it, so callers never see the
        // type without its properties.
        t.tp_getset = detail::datastack_obj_getset;
        return t;
    }();
    return &type;
}

}  // namespace tavrel::python
