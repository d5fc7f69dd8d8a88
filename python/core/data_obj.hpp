// data_obj, the Python type of one data set: it owns one heap data_t handle (handles share the
// implementation, so several wrappers may show the same data set), reads the set's arrays,
// parameters and settings, changes its mask and name, binds observers and shows it in a widget.
#pragma once

#include <Python.h>

#include <cstddef>

#include "arguments.hpp"
#include "exceptions.hpp"
#include "function_obj.hpp"
#include "module_globals.hpp"
#include "native_tables.hpp"
#include "tavrel/core/data/data.hpp"
#include "tavrel/python/references.hpp"
#include "tavrel/python/wrapper_object.hpp"
#include "wrapper_obj.hpp"

namespace tavrel::python {

// Turns attribute reads and method calls on a Python object into calls on the data set behind it:
// data_of finds the handle, require_implementation yields the object it refers to, and the result
// is wrapped for Python. The getters written here are called by Python directly and so run in
// guarded themselves, while the method bodies may throw freely because function_vectorcall guards
// them. The method table and the property table meet in the type object that wrapper_type returns.
// That specialization is declared ahead of its definition because data_obj_type uses it first, and
// a specialization has to be declared before a use that would instantiate the primary template.
template <>
inline PyTypeObject* wrapper_type<core::data_t>();

inline PyTypeObject* data_obj_type() { return wrapper_type<core::data_t>(); }

inline core::data_t& data_of(PyObject* object) { return handle_of<core::data_t>(object); }

namespace detail {

// ---- properties ----

#define TAVREL_DATA_ARRAY_PROPERTY(property, wrap)                                                     \
    inline PyObject* data_obj_get_##property(PyObject* object, void*) {                                \
        return guarded(entry_of<core::data_t>(#property ".__get__"), [&] {                            \
            return wrap(require_implementation(data_of(object)).property()).release();               \
        });                                                                                            \
    }
// Each use makes one getter whose name is pasted from the property, so coordinates gives
// data_obj_get_coordinates, calls coordinates() and reports failures as "coordinates.__get__".
// release() hands the new reference to Python; without it the array would be dropped on return.
TAVREL_DATA_ARRAY_PROPERTY(coordinates, wrap_double_array)
TAVREL_DATA_ARRAY_PROPERTY(intensities, wrap_double_array)
TAVREL_DATA_ARRAY_PROPERTY(errors, wrap_double_array)
TAVREL_DATA_ARRAY_PROPERTY(mask, wrap_mask_array)
TAVREL_DATA_ARRAY_PROPERTY(ini_coordinates, wrap_double_array)
TAVREL_DATA_ARRAY_PROPERTY(ini_intensities, wrap_double_array)
TAVREL_DATA_ARRAY_PROPERTY(ini_errors, wrap_double_array)
#undef TAVREL_DATA_ARRAY_PROPERTY

inline PyObject* data_obj_get_num_of_variables(PyObject* object, void*) {
    return guarded(entry_of<core::data_t>("num_of_variables.__get__"), [&] {
        // If the int cannot be made, the null result comes back with an exception set, and guarded
        // only adds the traceback entry.
        return PyLong_FromSize_t(require_implementation(data_of(object)).num_of_variables());
    });
}

inline PyObject* data_obj_get_last_error(PyObject* object, void*) {
    return guarded(entry_of<core::data_t>("last_error.__get__"),
                   [&] { return decode(require_implementation(data_of(object)).last_error()).release(); });
}

// A null setter makes an attribute read-only, so name is the one property Python code can assign.
// The type keeps a pointer to this table, which therefore has static storage, and the entry of
// nulls ends it.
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
    {"parameters", wrapper_get_parameters<core::data_t>, nullptr, "Get list of parameters.", nullptr},
    {"settings", wrapper_get_settings<core::data_t>, nullptr, "Get list of settings.", nullptr},
    {"name", wrapper_get_name<core::data_t>, wrapper_set_name<core::data_t>, "Get data object name.", nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// ---- methods ----

inline PyObject* data_obj_set_mask(PyObject* self, PyObject* const* values, PyObject*) {
    // The flag and the conversion come before set_mask, so a value that fails in either leaves the
    // present mask as it was.
    const bool copy = truth_value(values[1]);
    core::data::abc_data_i& implementation = require_implementation(data_of(self));
    const py_ref convert = module_global(names.mask_array);
    // The converted array stays owned by this local until the function returns, which covers the
    // whole set_mask call that reads from it.
    const py_ref mask = call_with_copy(convert.get(), values[0], copy);
    implementation.set_mask(array_of<bool>(mask.get(), imported.mask_array));
    Py_RETURN_NONE;
}

inline PyObject* data_obj_reset_mask(PyObject* self, PyObject* const*, PyObject*) {
    require_implementation(data_of(self)).reset_mask();
    Py_RETURN_NONE;
}

inline PyObject* data_obj_show(PyObject* self, PyObject* const* values, PyObject* extra) {
    PyObject* const config = values[0];
    // Both classes are imported when show is called and not when the module loads, so the data
    // types work without the widget package. They are also fetched before config is looked at, so
    // a failing import is reported ahead of a wrong config.
    const py_ref config_type = import_from("tavrel.utils.widgets.data", "DataConfig");
    const py_ref layout = import_from("tavrel.utils.widgets.data", "DataLayout");
    if (config != Py_None) {
        // PyObject_IsInstance answers 1, 0 or -1 for an error. check_status deals with the -1, so
        // the test below sees only a real yes or no.
        const int is_config = PyObject_IsInstance(config, config_type.get());
        check_status(is_config);
        if (is_config == 0) {
            PyErr_SetString(PyExc_TypeError, "config must be a DataConfig instance");
            return nullptr;
        }
    }
    // The keywords are copied because config is added to them and the dict in extra belongs to the
    // caller, function_vectorcall. extra is null when no dict was collected, hence the new empty
    // one.
    const py_ref keywords = owned(extra != nullptr ? PyDict_Copy(extra) : PyDict_New());
    // config is passed on even when it is None. For example, show(c, width=5) ends as
    // DataLayout(self, width=5, config=c), and show() as DataLayout(self, config=None).
    check_status(PyDict_SetItem(keywords.get(), names.config, config));
    const py_ref arguments = owned(PyTuple_Pack(1, self));
    // A null result is returned as it is: the exception the widget raised is already set, and the
    // guard around the call adds the traceback entry.
    return PyObject_Call(layout.get(), arguments.get(), keywords.get());
}

// The order here fixes the indices the bodies use: mask arrives as values[0] and copy as
// values[1]. Parameters with a default must stay behind the required ones, since the defaults
// tuple is matched to the last parameters.
inline constexpr parameter_spec set_mask_parameters[] = {{"mask", "ArrayLike"}, {"copy", "bool", false}};
// With none as the default, an omitted config and an explicit None look the same to the body.
inline constexpr parameter_spec show_parameters[] = {{"config", "Optional[Any]", none}};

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

// In the order they are created at start-up.
inline function_definition data_obj_methods[] = {
    get_hash_int_method<core::data_t>("Get the identity of the data set: equal for objects that share it."),
    method(data_obj_type(), takes("set_mask", detail::set_mask_parameters), detail::data_obj_set_mask,
           detail::set_mask_doc),
    method(data_obj_type(), takes("reset_mask"), detail::data_obj_reset_mask, "Remove mask from the data."),
    on_state_changed_method<core::data_t>("Called after every state change of a bound data set."),
    on_value_changed_method<core::data_t>("Called after every value change of a bound data set."),
    bind_python_object_method<core::data_t>(detail::bind_doc),
    unbind_python_object_method<core::data_t>("Unbind the observer bound to the data set."),
    method(data_obj_type(), takes("show", detail::show_parameters, further_keywords::collected), detail::data_obj_show,
           "Show data object in a widget."),
    reduce_method<core::data_t>("Refused: data objects cannot be pickled."),
    setstate_method<core::data_t>("Refused: data objects cannot be pickled."),
};

template <>
inline PyTypeObject* wrapper_type<core::data_t>() {
    // The type is built on the first call and the same address is returned afterwards. Being local
    // to the function, it is ready even when the method table above asks for it during static
    // initialization. Type checks compare addresses, so there must be exactly one such object.
    static PyTypeObject type = [] {
        PyTypeObject t = wrapper_type_slots<core::data_t>();
        // Python splits a static type's name at the last dot, giving the module tavrel.core.data
        // and the name data_obj. short_name cuts at the same place for qualified names such as
        // "data_obj.set_mask".
        t.tp_name = "tavrel.core.data.data_obj";
        t.tp_doc = "Container class for experimental data.";
        t.tp_getset = detail::data_obj_getset;
        return t;
    }();
    return &type;
}

}  // namespace tavrel::python
