// data_obj, the Python type of one data set: it owns one heap data_t handle (handles share the
// implementation, so several wrappers may show the same data set), reads the set's arrays,
// parameters and settings, changes its mask and name, binds observers and shows it in a widget.
#pragma once

#include <Python.h>

#include <cstddef>
#include <memory>
#include <vector>

#include "arguments.hpp"
#include "exceptions.hpp"
#include "function_obj.hpp"
#include "implementation.hpp"
#include "module_globals.hpp"
#include "native_tables.hpp"
#include "references.hpp"
#include "tavrel/core/data/data.hpp"

namespace tavrel::python {

// Published for other extension modules in data_obj.__pyx_vtable__; entries in this order.
struct data_obj_table {
    PyObject* (*set_ptr)(PyObject* object, core::data_t* handle);
    PyObject* (*from_ptr)(core::data_t* handle);
};

using data_obj = wrapper_layout<data_obj_table, core::data_t>;

inline PyTypeObject& data_obj_type();

inline core::data_t& handle_of(PyObject* object) { return *reinterpret_cast<data_obj*>(object)->thisptr; }

namespace detail {

// The object takes the handle over. Installing the handle the object already owns changes
// nothing: deleting "the old one" first would leave it pointing at freed memory.
inline PyObject* data_obj_set_ptr(PyObject* object, core::data_t* handle) {
    auto* const wrapper = reinterpret_cast<data_obj*>(object);
    if (wrapper->thisptr != handle) {
        delete wrapper->thisptr;
        wrapper->thisptr = handle;
    }
    Py_RETURN_NONE;
}

// A new object made as calling the type makes it, owning the given handle. When the object
// cannot be made the handle is still the caller's.
inline PyObject* data_obj_from_ptr(core::data_t* handle) {
    PyObject* const object = PyObject_CallNoArgs(reinterpret_cast<PyObject*>(&data_obj_type()));
    if (object == nullptr) return nullptr;
    auto* const wrapper = reinterpret_cast<data_obj*>(object);
    delete wrapper->thisptr;
    wrapper->thisptr = handle;
    return object;
}

inline data_obj_table data_obj_native_table{data_obj_set_ptr, data_obj_from_ptr};

inline PyObject* data_obj_new(PyTypeObject* type, PyObject*, PyObject*) {
    PyObject* const object = type->tp_alloc(type, 0);
    if (object == nullptr) return nullptr;
    auto* const wrapper = reinterpret_cast<data_obj*>(object);
    wrapper->table = &data_obj_native_table;
    wrapper->thisptr = nullptr;
    try {
        wrapper->thisptr = new core::data_t();
    } catch (...) {
        set_python_error_from_current_exception();
        Py_DECREF(object);
        return nullptr;
    }
    return object;
}

// Dropping the handle may release the last reference to a bound observer and so run Python
// code; an exception pending in the caller survives that.
inline void data_obj_dealloc(PyObject* object) {
    PyObject *type, *value, *traceback;
    PyErr_Fetch(&type, &value, &traceback);
    auto* const wrapper = reinterpret_cast<data_obj*>(object);
    delete wrapper->thisptr;
    wrapper->thisptr = nullptr;
    PyErr_Restore(type, value, traceback);
    Py_TYPE(object)->tp_free(object);
}

inline Py_ssize_t data_obj_length(PyObject* object) {
    return guarded<Py_ssize_t>("tavrel.core.data.data_obj.__len__", -1, [&] {
        return static_cast<Py_ssize_t>(require_implementation(handle_of(object)).size());
    });
}

inline PyObject* data_obj_repr(PyObject* object) {
    return guarded("tavrel.core.data.data_obj.__repr__", [&] {
        const py_ref function = module_global(names.repr_object);
        return PyObject_CallOneArg(function.get(), object);
    });
}

// ---- properties ----

#define TAVREL_DATA_ARRAY_PROPERTY(property, wrap)                                                     \
    inline PyObject* data_obj_get_##property(PyObject* object, void*) {                                \
        return guarded("tavrel.core.data.data_obj." #property ".__get__", [&] {                       \
            return wrap(require_implementation(handle_of(object)).property()).release();               \
        });                                                                                            \
    }
TAVREL_DATA_ARRAY_PROPERTY(coordinates, wrap_double_array)
TAVREL_DATA_ARRAY_PROPERTY(intensities, wrap_double_array)
TAVREL_DATA_ARRAY_PROPERTY(errors, wrap_double_array)
TAVREL_DATA_ARRAY_PROPERTY(mask, wrap_mask_array)
TAVREL_DATA_ARRAY_PROPERTY(ini_coordinates, wrap_double_array)
TAVREL_DATA_ARRAY_PROPERTY(ini_intensities, wrap_double_array)
TAVREL_DATA_ARRAY_PROPERTY(ini_errors, wrap_double_array)
#undef TAVREL_DATA_ARRAY_PROPERTY

inline PyObject* data_obj_get_num_of_variables(PyObject* object, void*) {
    return guarded("tavrel.core.data.data_obj.num_of_variables.__get__", [&] {
        return PyLong_FromSize_t(require_implementation(handle_of(object)).num_of_variables());
    });
}

inline PyObject* data_obj_get_last_error(PyObject* object, void*) {
    return guarded("tavrel.core.data.data_obj.last_error.__get__",
                   [&] { return decode(require_implementation(handle_of(object)).last_error()).release(); });
}

// Each element is a new heap handle given to entry 1 of the entity module's table.
template <class Handle>
inline PyObject* wrap_all(const std::vector<Handle>& handles, const imported_type& type) {
    py_ref list = owned(PyList_New(0));
    for (const Handle& handle : handles) {
        const py_ref element = wrap_with(type, 1, std::make_unique<Handle>(handle));
        check_status(PyList_Append(list.get(), element.get()));
    }
    return list.release();
}

inline PyObject* data_obj_get_parameters(PyObject* object, void*) {
    return guarded("tavrel.core.data.data_obj.parameters.__get__",
                   [&] { return wrap_all(handle_of(object).parameters(), imported.parameter); });
}

inline PyObject* data_obj_get_settings(PyObject* object, void*) {
    return guarded("tavrel.core.data.data_obj.settings.__get__", [&] {
        std::vector<core::setting_t> settings;
        handle_of(object).iterate_settings([&settings](core::setting_t& setting) { settings.push_back(setting); },
                                           0);
        return wrap_all(settings, imported.setting);
    });
}

inline PyObject* data_obj_get_name(PyObject* object, void*) {
    return guarded("tavrel.core.data.data_obj.name.__get__",
                   [&] { return decode(handle_of(object).name()).release(); });
}

inline int data_obj_set_name(PyObject* object, PyObject* value, void*) {
    if (value == nullptr) {
        return guarded<int>("tavrel.core.data.data_obj.name.__del__", -1, [] {
            PyErr_SetString(PyExc_NotImplementedError, "__del__");
            return -1;
        });
    }
    return guarded<int>("tavrel.core.data.data_obj.name.__set__", -1, [&] {
        require_exact_str(value, "val");
        handle_of(object).set_name(encode(value));
        return 0;
    });
}

inline PyGetSetDef data_obj_getset[] = {
    {"coordinates", data_obj_get_coordinates, nullptr, "Get coordinates array with masked points removed.", nullptr},
    {"intensities", data_obj_get_intensities, nullptr, "Get intensities array with masked points removed.", nullptr},
    {"errors", data_obj_get_errors, nullptr, "Get errors array with masked points removed.", nullptr},
    {"mask", data_obj_get_mask, nullptr, "Get mask array.", nullptr},
    {"ini_coordinates", data_obj_get_ini_coordinates, nullptr, "Get initial coordinates array (ignoring mask).",
     nullptr},
    {"ini_intensities", data_obj_get_ini_intensities, nullptr, "Get initial intensities array (ignoring mask).",
     nullptr},
    {"ini_errors", data_obj_get_ini_errors, nullptr, "Get initial errors array (ignoring mask).", nullptr},
    {"num_of_variables", data_obj_get_num_of_variables, nullptr, "Get number of coordinates per intensity point.",
     nullptr},
    {"last_error", data_obj_get_last_error, nullptr, "Get last text-data reload error message (empty when no error).",
     nullptr},
    {"parameters", data_obj_get_parameters, nullptr, "Get list of parameters.", nullptr},
    {"settings", data_obj_get_settings, nullptr, "Get list of settings.", nullptr},
    {"name", data_obj_get_name, data_obj_set_name, "Get data object name.", nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// ---- methods ----

inline PyObject* data_obj_get_hash_int(PyObject* self, PyObject* const*, PyObject*) {
    return PyLong_FromSize_t(handle_of(self).get_hash_int());
}

inline PyObject* data_obj_set_mask(PyObject* self, PyObject* const* values, PyObject*) {
    const bool copy = truth_value(values[1]);
    core::data::abc_data_i& implementation = require_implementation(handle_of(self));
    const py_ref convert = module_global(names.mask_array);
    const py_ref mask = call_with_copy(convert.get(), values[0], copy);
    implementation.set_mask(array_of<bool>(mask.get(), imported.mask_array));
    Py_RETURN_NONE;
}

inline PyObject* data_obj_reset_mask(PyObject* self, PyObject* const*, PyObject*) {
    require_implementation(handle_of(self)).reset_mask();
    Py_RETURN_NONE;
}

// The default observer hooks: a subclass overrides them to react to changes.
inline PyObject* data_obj_on_changed(PyObject*, PyObject* const*, PyObject*) { Py_RETURN_NONE; }

inline PyObject* data_obj_bind_python_object(PyObject* self, PyObject* const* values, PyObject*) {
    PyObject* const target = values[0] == Py_None ? self : values[0];
    require_implementation(handle_of(self)).bind_python_object(target);
    Py_RETURN_NONE;
}

inline PyObject* data_obj_unbind_python_object(PyObject* self, PyObject* const*, PyObject*) {
    require_implementation(handle_of(self)).unbind_python_object();
    Py_RETURN_NONE;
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

inline PyObject* data_obj_show(PyObject* self, PyObject* const* values, PyObject* extra) {
    PyObject* const config = values[0];
    const py_ref config_type = import_from("tavrel.utils.widgets.data", "DataConfig");
    const py_ref layout = import_from("tavrel.utils.widgets.data", "DataLayout");
    if (config != Py_None) {
        const int is_config = PyObject_IsInstance(config, config_type.get());
        check_status(is_config);
        if (is_config == 0) {
            PyErr_SetString(PyExc_TypeError, "config must be a DataConfig instance");
            return nullptr;
        }
    }
    const py_ref keywords = owned(extra != nullptr ? PyDict_Copy(extra) : PyDict_New());
    check_status(PyDict_SetItem(keywords.get(), names.config, config));
    const py_ref arguments = owned(PyTuple_Pack(1, self));
    return PyObject_Call(layout.get(), arguments.get(), keywords.get());
}

// Copying through the pickle protocol would need a data set built from nothing but its arrays.
inline PyObject* refuse_pickling(PyObject*, PyObject* const*, PyObject*) {
    PyErr_SetString(PyExc_TypeError, "no default __reduce__ due to non-trivial __cinit__");
    return nullptr;
}

inline constexpr parameter_spec set_mask_parameters[] = {{"mask", "ArrayLike"}, {"copy", "bool"}};
inline constexpr parameter_spec bind_parameters[] = {{"observer", nullptr}};
inline constexpr parameter_spec show_parameters[] = {{"config", "Optional[Any]"}};
inline constexpr parameter_spec setstate_parameters[] = {{"state", nullptr}};

inline constexpr const char* set_mask_doc =
    "Set mask array to hide certain data points.\n"
    "\n"
    "Args:\n"
    "    mask: Boolean array with same length as intensities\n"
    "    copy: If True, always copy source data. If False, avoid copying when possible\n";

inline constexpr const char* bind_doc =
    "Bind an observer to the data set's change events.\n"
    "\n"
    "Args:\n"
    "    observer: object whose on_state_changed and on_value_changed methods are called on every\n"
    "        change; None binds this object itself\n";

}  // namespace detail

// In the order they are created at start-up; each with the defaults tuple of its optional
// parameters, made with the module's other constants.
inline function_spec data_obj_methods[] = {
    {{"get_hash_int", nullptr, 0, 0, false}, "data_obj.get_hash_int", "tavrel.core.data.data_obj.get_hash_int",
     "Get the identity of the data set: equal for objects that share it.", nullptr, &data_obj_type(),
     detail::data_obj_get_hash_int},
    {{"set_mask", detail::set_mask_parameters, 2, 1, false}, "data_obj.set_mask", "tavrel.core.data.data_obj.set_mask",
     detail::set_mask_doc, nullptr, &data_obj_type(), detail::data_obj_set_mask},
    {{"reset_mask", nullptr, 0, 0, false}, "data_obj.reset_mask", "tavrel.core.data.data_obj.reset_mask",
     "Remove mask from the data.", nullptr, &data_obj_type(), detail::data_obj_reset_mask},
    {{"on_state_changed", nullptr, 0, 0, false}, "data_obj.on_state_changed",
     "tavrel.core.data.data_obj.on_state_changed", "Called after every state change of a bound data set.", nullptr,
     &data_obj_type(), detail::data_obj_on_changed},
    {{"on_value_changed", nullptr, 0, 0, false}, "data_obj.on_value_changed",
     "tavrel.core.data.data_obj.on_value_changed", "Called after every value change of a bound data set.", nullptr,
     &data_obj_type(), detail::data_obj_on_changed},
    {{"bind_python_object", detail::bind_parameters, 1, 0, false}, "data_obj.bind_python_object",
     "tavrel.core.data.data_obj.bind_python_object", detail::bind_doc, nullptr, &data_obj_type(),
     detail::data_obj_bind_python_object},
    {{"unbind_python_object", nullptr, 0, 0, false}, "data_obj.unbind_python_object",
     "tavrel.core.data.data_obj.unbind_python_object", "Unbind the observer bound to the data set.", nullptr, &data_obj_type(),
     detail::data_obj_unbind_python_object},
    {{"show", detail::show_parameters, 1, 0, true}, "data_obj.show", "tavrel.core.data.data_obj.show",
     "Show data object in a widget.", nullptr, &data_obj_type(), detail::data_obj_show},
    {{"__reduce__", nullptr, 0, 0, false}, "data_obj.__reduce__", "tavrel.core.data.data_obj.__reduce__",
     "Refused: data objects cannot be pickled.", nullptr, &data_obj_type(), detail::refuse_pickling},
    {{"__setstate__", detail::setstate_parameters, 1, 1, false}, "data_obj.__setstate__",
     "tavrel.core.data.data_obj.__setstate__", "Refused: data objects cannot be pickled.", nullptr, &data_obj_type(),
     detail::refuse_pickling},
};

inline PyTypeObject& data_obj_type() {
    static PyTypeObject type = [] {
        PyTypeObject t = blank_type();
        t.tp_name = "tavrel.core.data.data_obj";
        t.tp_basicsize = sizeof(data_obj);
        t.tp_dealloc = detail::data_obj_dealloc;
        t.tp_repr = detail::data_obj_repr;
        static PySequenceMethods sequence{};
        sequence.sq_length = detail::data_obj_length;
        static PyMappingMethods mapping{};
        mapping.mp_length = detail::data_obj_length;
        t.tp_as_sequence = &sequence;
        t.tp_as_mapping = &mapping;
        t.tp_flags = Py_TPFLAGS_DEFAULT | Py_TPFLAGS_BASETYPE;
        t.tp_doc = "Container class for experimental data.";
        t.tp_getset = detail::data_obj_getset;
        t.tp_new = detail::data_obj_new;
        return t;
    }();
    return type;
}

}  // namespace tavrel::python
