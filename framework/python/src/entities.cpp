// tavrel.core.entities: the wrapper types of the entity model's handles (settings, variables,
// parameters, constraints and functors). Each owns one heap handle; copies of a handle share
// its implementation, so a wrapper shows the object that the entity it came from holds.
//
// Native table of each type, in this order:
//   0 set_ptr(object, handle*) -> None: installs the given heap handle (takes ownership)
//   1 from_ptr(handle*) -> new object owning the given heap handle, or null with the Python
//     error set (the handle is then not taken)
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <climits>
#include <complex>
#include <optional>
#include <string>
#include <type_traits>
#include <variant>

#include "python_errors.hpp"
#include "python_strings.hpp"
#include "python_wrapper.hpp"
#include "tavrel/core/entities/constraint.hpp"
#include "tavrel/core/entities/implementation_access.hpp"
#include "tavrel/core/entities/parameter.hpp"
#include "tavrel/core/entities/setting.hpp"
#include "tavrel/core/entities/variable.hpp"
#include "tavrel/core/functor/functor.hpp"
#include "tavrel/python/references.hpp"
#include "tavrel/python/wrapper_object.hpp"

namespace {

using tavrel::core::constraint_t;
using tavrel::core::functor_t;
using tavrel::core::parameter_t;
using tavrel::core::setting_t;
using tavrel::core::variable_t;
using tavrel::core::entities::implementation_access;
using tavrel::python::py_ref;
using namespace tavrel::framework;

// Gives each entity handle a Python heap type. PyInit_entities creates the types from the specs
// below, records each in the registry and publishes its table, so from_ptr has a type to build
// only once the module has been initialised. Settings and parameters also get attributes and a
// repr, whose getters reach the implementation through the wrapper's handle and turn a C++
// exception into a Python one. The other types are plain owners. Writing a setting converts the
// Python value to the kind the setting already holds, and changes the setting only when that
// succeeds.
template <class Handle>
tavrel::python::handle_table<Handle> vtable{set_ptr<Handle>, from_ptr<Handle>};

// The implementation of the object's handle; "Implementation is empty" without one.
template <class Handle>
auto& implementation(PyObject* object) {
    // The reference returned cannot express a missing implementation, so that case leaves as an
    // exception: call this inside translated(), never directly from a Python slot.
    return tavrel::python::require_implementation(handle_of<Handle>(object));
}

// --- setting_obj ----------------------------------------------------------------------------

PyObject* value_to_python(const setting_t::value_t& value) {
    return std::visit(
        [](const auto& held) -> PyObject* {
            using held_type = std::decay_t<decltype(held)>;
            // The test must be if constexpr: the visitor is instantiated for each kind, and a
            // plain if would also have to compile decode_string for a double. A new kind that does
            // not convert to std::string fails to compile in the last branch.
            if constexpr (std::is_same_v<held_type, bool>) return PyBool_FromLong(held);
            else if constexpr (std::is_same_v<held_type, int>) return PyLong_FromLong(held);
            else if constexpr (std::is_same_v<held_type, double>) return PyFloat_FromDouble(held);
            else return decode_string(held);
        },
        value);
}

// The Python value as the kind the setting holds; nothing, with the Python error set, when it is
// not of that kind. An int is not truncated from a float, and a bool is not taken for an int.
std::optional<setting_t::value_t> value_from_python(PyObject* value, const setting_t::value_t& current,
                                                    const std::string& label) {
    // Returns nullopt itself, so a caller can set the error and leave in one statement.
    auto refuse = [&](const char* expected) {
        PyErr_Format(PyExc_TypeError, "setting '%s' takes %s, not %.200s", label.c_str(), expected,
                     Py_TYPE(value)->tp_name);
        return std::nullopt;
    };
    // The kind held now decides, not the Python type, so an assignment cannot change a setting's
    // kind: 3 given to a double setting becomes 3.0, while 3.0 given to an int setting is refused.
    if (std::holds_alternative<int>(current)) {
        // Python's bool is a subclass of int, so PyLong_Check alone would let True through as 1.
        if (!PyLong_Check(value) || PyBool_Check(value)) return refuse("an int");
        int overflow = 0;
        const long number = PyLong_AsLongAndOverflow(value, &overflow);
        if (number == -1 && PyErr_Occurred()) return std::nullopt;
        // Two limits are needed. Beyond long, the call reports through overflow without raising.
        // Where long has 64 bits, 2147483648 arrives with overflow 0 and only the INT_MAX test
        // stops it; the cast below would otherwise change its value.
        if (overflow != 0 || number < INT_MIN || number > INT_MAX) {
            PyErr_Format(PyExc_OverflowError, "value too large to convert to int");
            return std::nullopt;
        }
        // Naming the alternative leaves no choice to the variant's converting constructor.
        return setting_t::value_t(std::in_place_type<int>, static_cast<int>(number));
    }
    if (std::holds_alternative<double>(current)) {
        if (!PyFloat_Check(value) && (!PyLong_Check(value) || PyBool_Check(value))) return refuse("a float");
        const double number = PyFloat_AsDouble(value);
        // -1.0 is also a legitimate value, so only a pending error makes it a failure. An int too
        // large for a double, such as 10**400, ends here with OverflowError.
        if (number == -1.0 && PyErr_Occurred()) return std::nullopt;
        return setting_t::value_t(std::in_place_type<double>, number);
    }
    if (std::holds_alternative<std::string>(current)) {
        if (!PyUnicode_Check(value)) return refuse("a str");
        // Fails for a lone surrogate that does not stand for an escaped byte, such as U+D800;
        // encode_string has then set the error.
        std::optional<std::string> text = encode_string(value);
        if (!text) return std::nullopt;
        return setting_t::value_t(std::in_place_type<std::string>, std::move(*text));
    }
    PyErr_Format(PyExc_TypeError, "setting '%s' holds no settable value", label.c_str());
    return std::nullopt;
}

PyObject* setting_label(PyObject* object, void*) {
    return translated<PyObject*>(nullptr, [&] { return decode_string(implementation<setting_t>(object).label()); });
}

PyObject* setting_units(PyObject* object, void*) {
    return translated<PyObject*>(nullptr, [&] { return decode_string(implementation<setting_t>(object).units()); });
}

PyObject* setting_value(PyObject* object, void*) {
    return translated<PyObject*>(nullptr, [&] { return value_to_python(implementation<setting_t>(object).get()); });
}

// Not silent: the setting dispatches its value change, and the entity that owns it reacts (a
// text-file data set reads its file again) before this returns.
int set_setting_value(PyObject* object, PyObject* value, void*) {
    // Python calls the setter with null for "del setting.value". This must come before the
    // conversion, which inspects the value's type.
    if (value == nullptr) {
        PyErr_SetString(PyExc_NotImplementedError, "__del__");
        return -1;
    }
    return translated(-1, [&] {
        auto& impl = implementation<setting_t>(object);
        const std::optional<setting_t::value_t> converted = value_from_python(value, impl.get(), impl.label());
        // A refused value returns before set(), so the setting keeps its old value and nothing is
        // dispatched.
        if (!converted) return -1;
        impl.set(*converted, false);
        return 0;
    });
}

PyObject* setting_repr(PyObject* object) {
    // Tested first because the getters raise on an empty handle, and a repr should still print
    // one.
    if (implementation_access::get(handle_of<setting_t>(object)) == nullptr)
        return PyUnicode_FromFormat("<%s (empty)>", Py_TYPE(object)->tp_name);
    // Each getter runs only if the one before succeeded, so none is called with an error pending
    // and the single test of units covers all three.
    const py_ref label(setting_label(object, nullptr));
    const py_ref value(label ? setting_value(object, nullptr) : nullptr);
    const py_ref units(value ? setting_units(object, nullptr) : nullptr);
    if (!units) return nullptr;
    // %R applies repr, so text is quoted: a setting could end in label='width' value=3 units='mm'.
    // A Python subclass shows its own type name.
    return PyUnicode_FromFormat("<%s label=%R value=%R units=%R>", Py_TYPE(object)->tp_name, label.get(), value.get(),
                                units.get());
}

// A null setter makes label and units read-only: assigning to them raises AttributeError. The
// all-null row ends the table.
PyGetSetDef setting_getset[] = {
    {"label", &setting_label, nullptr, "The setting's label.", nullptr},
    {"units", &setting_units, nullptr, "The units of the setting's value.", nullptr},
    {"value", &setting_value, &set_setting_value,
     "The setting's value (bool, int, float or str). Setting it checks the value and tells the object that owns "
     "the setting.",
     nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// --- parameter_obj --------------------------------------------------------------------------

PyObject* parameter_value(PyObject* object, void*) {
    return translated<PyObject*>(nullptr,
                                 [&] { return PyFloat_FromDouble(implementation<parameter_t>(object).value()); });
}

PyObject* parameter_repr(PyObject* object) {
    if (implementation_access::get(handle_of<parameter_t>(object)) == nullptr)
        return PyUnicode_FromFormat("<%s (empty)>", Py_TYPE(object)->tp_name);
    // The py_ref keeps the float alive while %R formats it and drops it afterwards.
    const py_ref value(parameter_value(object, nullptr));
    if (!value) return nullptr;
    return PyUnicode_FromFormat("<%s value=%R>", Py_TYPE(object)->tp_name, value.get());
}

PyGetSetDef parameter_getset[] = {
    {"value", &parameter_value, nullptr, "The parameter's current value.", nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// --- the types ------------------------------------------------------------------------------

// Functions, not variables: the slot tables are initialised in no fixed order among themselves.
template <class Handle>
void* new_object() {
    // The table's address is a template argument, so each handle type gets its own creation
    // function, tied to its own table.
    return reinterpret_cast<void*>(&tavrel::python::wrapper_new<Handle, &vtable<Handle>>);
}
template <class Handle>
void* dealloc() {
    return reinterpret_cast<void*>(&wrapper_dealloc<Handle>);
}

// For types without attributes. The specs take only the address of plain, so they may be
// initialised before it; its contents are first read when PyInit_entities runs, after static
// initialisation.
template <class Handle>
struct type_slots {
    static inline PyType_Slot plain[] = {
        {Py_tp_new, new_object<Handle>()},
        {Py_tp_dealloc, dealloc<Handle>()},
        {0, nullptr},
    };
};

// Both lifetime slots must name the handle type that the spec is registered with below: dealloc
// deletes the handle as that type.
PyType_Slot setting_slots[] = {
    {Py_tp_new, new_object<setting_t>()},
    {Py_tp_dealloc, dealloc<setting_t>()},
    {Py_tp_getset, setting_getset},
    {Py_tp_repr, reinterpret_cast<void*>(&setting_repr)},
    {Py_tp_doc, const_cast<char*>("A setting of an object: its label, value and units.")},
    {0, nullptr},
};

PyType_Slot parameter_slots[] = {
    {Py_tp_new, new_object<parameter_t>()},
    {Py_tp_dealloc, dealloc<parameter_t>()},
    {Py_tp_getset, parameter_getset},
    {Py_tp_repr, reinterpret_cast<void*>(&parameter_repr)},
    {Py_tp_doc, const_cast<char*>("A fit parameter.")},
    {0, nullptr},
};

// BASETYPE lets Python classes derive from the wrappers. Py_TPFLAGS_HAVE_GC is absent, in keeping
// with wrapper_dealloc, which frees the object without untracking it from the collector.
constexpr unsigned int type_flags = Py_TPFLAGS_DEFAULT | Py_TPFLAGS_BASETYPE;

// Every wrapper type has the same three-part layout, whatever its handle.
constexpr int basic_size = static_cast<int>(tavrel::python::wrapper_size);

// Python splits the name at its last dot: the type is setting_obj and its __module__ is
// tavrel.core.entities.
PyType_Spec setting_spec{"tavrel.core.entities.setting_obj", basic_size, 0, type_flags, setting_slots};
PyType_Spec variable_spec{"tavrel.core.entities.variable_obj", basic_size, 0, type_flags,
                          type_slots<variable_t>::plain};
PyType_Spec parameter_spec{"tavrel.core.entities.parameter_obj", basic_size, 0, type_flags,
                           parameter_slots};
PyType_Spec constraint_spec{"tavrel.core.entities.constraint_obj", basic_size, 0, type_flags,
                            type_slots<constraint_t>::plain};
// The result type is part of the handle type, so bool, double and complex functors each need their
// own spec, table and registry entry.
PyType_Spec bool_functor_spec{"tavrel.core.entities.bool_functor_obj", basic_size, 0, type_flags,
                              type_slots<functor_t<bool>>::plain};
PyType_Spec functor_spec{"tavrel.core.entities.functor_obj", basic_size, 0, type_flags,
                         type_slots<functor_t<double>>::plain};
PyType_Spec cplx_functor_spec{"tavrel.core.entities.cplx_functor_obj", basic_size,
                              0, type_flags, type_slots<functor_t<std::complex<double>>>::plain};

// The size of -1 says that the module keeps its state in globals, here the wrapper registry, and
// so does not support sub-interpreters.
PyModuleDef module_definition = {
    PyModuleDef_HEAD_INIT,
    "tavrel.core.entities",
    "Wrapper types of the framework's entities: settings, variables, parameters, constraints and functors.",
    -1,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
};

}  // namespace

PyMODINIT_FUNC PyInit_entities() {
    py_ref module(PyModule_Create(&module_definition));
    if (!module) return nullptr;
    // add_wrapper_type reports failure by throwing. The import then returns null with the error
    // set, and the py_ref drops the partly filled module; types already registered stay alive
    // through the registry's reference.
    return translated<PyObject*>(nullptr, [&module] {
        // The template argument, spec and table must all belong to the same handle type; the table
        // is passed as void*, so the compiler does not catch a mismatch there.
        add_wrapper_type<setting_t>(module.get(), setting_spec, &vtable<setting_t>);
        add_wrapper_type<variable_t>(module.get(), variable_spec, &vtable<variable_t>);
        add_wrapper_type<parameter_t>(module.get(), parameter_spec, &vtable<parameter_t>);
        add_wrapper_type<constraint_t>(module.get(), constraint_spec, &vtable<constraint_t>);
        add_wrapper_type<functor_t<bool>>(module.get(), bool_functor_spec, &vtable<functor_t<bool>>);
        add_wrapper_type<functor_t<double>>(module.get(), functor_spec, &vtable<functor_t<double>>);
        add_wrapper_type<functor_t<std::complex<double>>>(module.get(), cplx_functor_spec,
                                                          &vtable<functor_t<std::complex<double>>>);
        // Hands the module's reference to the importer; returning get() instead would let the
        // py_ref drop it on the way out.
        return module.release();
    });
}
