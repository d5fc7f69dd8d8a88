// The module's own argument checks. Every function and method takes positional-or-keyword
// parameters; a call is checked as a whole (count, names, repeats) before any work is done, and
// each body then converts its values with the helpers below, in the order its parameters need.
#pragma once

#include <Python.h>

#include <climits>
#include <cstddef>

#include "tavrel/python/references.hpp"

namespace tavrel::python {

// A parameter's default value: None, a bool, an int or a str; a default-built one says the
// parameter is required. The values become Python objects when the module makes its constants.
struct parameter_default {
    enum class kind { required, none, boolean, integer, text };

    constexpr parameter_default() = default;
    constexpr parameter_default(bool value) : m_kind(kind::boolean), m_integer(value) {}
    constexpr parameter_default(int value) : m_kind(kind::integer), m_integer(value) {}
    constexpr parameter_default(const char* value) : m_kind(kind::text), m_text(value) {}

    static constexpr parameter_default none() {
        parameter_default value;
        value.m_kind = kind::none;
        return value;
    }

    constexpr bool is_required() const { return m_kind == kind::required; }
    // A new reference.
    PyObject* make() const {
        switch (m_kind) {
            case kind::none: Py_RETURN_NONE;
            case kind::boolean: return PyBool_FromLong(m_integer);
            case kind::integer: return PyLong_FromLong(m_integer);
            case kind::text: return PyUnicode_FromString(m_text);
            case kind::required: break;
        }
        PyErr_SetString(PyExc_SystemError, "a parameter after one with a default value has none");
        return nullptr;
    }

private:
    kind m_kind = kind::required;
    long m_integer = 0;
    const char* m_text = nullptr;
};

inline constexpr parameter_default none = parameter_default::none();

struct parameter_spec {
    const char* name;
    // Shown in the function's __annotations__; null when the parameter carries none.
    const char* annotation = nullptr;
    parameter_default default_value = {};
};

// Enough slots for the longest parameter list of the module.
inline constexpr std::size_t max_parameters = 12;

// Further keywords are collected into a dict instead of being refused.
enum class further_keywords { refused, collected };

struct signature_spec {
    const char* name;
    const parameter_spec* parameters;
    std::size_t count;
    // The parameters before the first one with a default value; every later one has one.
    std::size_t required;
    bool extra_keywords;
};

// The signature of a function that takes no arguments.
constexpr signature_spec takes(const char* name) { return {name, nullptr, 0, 0, false}; }

template <std::size_t count>
constexpr signature_spec takes(const char* name, const parameter_spec (&parameters)[count],
                               further_keywords further = further_keywords::refused) {
    static_assert(count <= max_parameters, "more parameters than the argument parser has slots for");
    std::size_t required = 0;
    while (required < count && parameters[required].default_value.is_required()) ++required;
    return {name, parameters, count, required, further == further_keywords::collected};
}

// The tuple of the defaults of the parameters after the required ones, in order.
inline py_ref make_defaults(const signature_spec& signature) {
    py_ref defaults = owned(PyTuple_New(static_cast<Py_ssize_t>(signature.count - signature.required)));
    for (std::size_t i = signature.required; i < signature.count; ++i)
        PyTuple_SET_ITEM(defaults.get(), static_cast<Py_ssize_t>(i - signature.required),
                         checked(signature.parameters[i].default_value.make()));
    return defaults;
}

[[noreturn]] inline void raise_argument_count(const char* function, bool exact, Py_ssize_t minimum,
                                              Py_ssize_t maximum, Py_ssize_t given) {
    const char* more_or_less = "exactly";
    Py_ssize_t expected = minimum;
    if (!exact) {
        if (given < minimum) {
            more_or_less = "at least";
        } else {
            more_or_less = "at most";
            expected = maximum;
        }
    }
    PyErr_Format(PyExc_TypeError, "%.200s() takes %.8s %zd positional argument%.1s (%zd given)", function,
                 more_or_less, expected, expected == 1 ? "" : "s", given);
    throw python_error_set{};
}

// Fills values[0, count) with borrowed references: the positional arguments, the keywords, then
// the defaults (the last count - required parameters) for whatever is still missing.
inline void parse_arguments(const signature_spec& signature, PyObject* defaults, PyObject* const* args,
                            Py_ssize_t nargs, PyObject* kwnames, PyObject** values, py_ref& extra) {
    const auto count = static_cast<Py_ssize_t>(signature.count);
    const auto required = static_cast<Py_ssize_t>(signature.required);
    const bool exact = required == count;
    if (nargs > count) raise_argument_count(signature.name, exact, required, count, nargs);
    for (Py_ssize_t i = 0; i < count; ++i) values[i] = i < nargs ? args[i] : nullptr;

    const Py_ssize_t keyword_count = kwnames != nullptr ? PyTuple_GET_SIZE(kwnames) : 0;
    for (Py_ssize_t k = 0; k < keyword_count; ++k) {
        PyObject* const key = PyTuple_GET_ITEM(kwnames, k);
        PyObject* const value = args[nargs + k];
        if (!PyUnicode_Check(key)) {
            PyErr_Format(PyExc_TypeError, "%.200s() keywords must be strings", signature.name);
            throw python_error_set{};
        }
        Py_ssize_t index = -1;
        for (Py_ssize_t i = 0; i < count && index < 0; ++i) {
            const int different = PyUnicode_CompareWithASCIIString(key, signature.parameters[i].name);
            if (different == -1 && PyErr_Occurred()) throw python_error_set{};
            if (different == 0) index = i;
        }
        if (index >= 0) {
            if (values[index] != nullptr) {
                PyErr_Format(PyExc_TypeError, "%s() got multiple values for keyword argument '%U'", signature.name,
                             key);
                throw python_error_set{};
            }
            values[index] = value;
        } else if (signature.extra_keywords) {
            if (!extra) extra = owned(PyDict_New());
            check_status(PyDict_SetItem(extra.get(), key, value));
        } else {
            PyErr_Format(PyExc_TypeError, "%s() got an unexpected keyword argument '%U'", signature.name, key);
            throw python_error_set{};
        }
    }
    for (Py_ssize_t i = 0; i < count; ++i) {
        if (values[i] != nullptr) continue;
        if (i < required) raise_argument_count(signature.name, exact, required, count, i);
        values[i] = PyTuple_GET_ITEM(defaults, i - required);
    }
}

[[noreturn]] inline void raise_incorrect_type(const char* argument, const char* expected, PyObject* value) {
    PyErr_Format(PyExc_TypeError, "Argument '%.200s' has incorrect type (expected %.200s, got %.200s)", argument,
                 expected, Py_TYPE(value)->tp_name);
    throw python_error_set{};
}

// Strings reach the system through the module's encode, which is written for str itself; a
// subclass may carry behaviour that encode would bypass, so only an exact str is accepted.
inline void require_exact_str(PyObject* value, const char* argument) {
    if (PyUnicode_CheckExact(value)) return;
    if (!PyUnicode_Check(value)) raise_incorrect_type(argument, PyUnicode_Type.tp_name, value);
    const py_ref message(PyUnicode_FromFormat("Argument '%.200s' has incorrect type (expected %.200s, got %.200s)",
                                              argument, PyUnicode_Type.tp_name, Py_TYPE(value)->tp_name));
    if (!message) throw python_error_set{};
    const py_ref error = owned(PyObject_CallOneArg(PyExc_TypeError, message.get()));
    const py_ref note = owned(PyUnicode_FromString(
        "Subclasses of built-in types are rejected here; pass an exact str, for instance str(value)."));
    const py_ref added = owned(PyObject_CallMethod(error.get(), "add_note", "O", note.get()));
    PyErr_SetObject(PyExc_TypeError, error.get());
    throw python_error_set{};
}

inline void require_instance(PyObject* value, PyTypeObject* type, const char* argument) {
    if (PyObject_TypeCheck(value, type)) return;
    raise_incorrect_type(argument, type->tp_name, value);
}

// A value that must be of a wrapper type and is not, where it is taken as one (a list element,
// an array module's result): "Cannot convert <its type> to <the type>". The format is the one
// the framework's modules share for this error, whose first slot takes a prefix of at most one
// character; this module never has one, so the slot is filled with the empty string.
[[noreturn]] inline void raise_cannot_convert(PyObject* value, const PyTypeObject* type) {
    PyErr_Format(PyExc_TypeError, "%.1sCannot convert %.200s to %.200s", "", Py_TYPE(value)->tp_name, type->tp_name);
    throw python_error_set{};
}

// None counts as false; a truth test that raises propagates.
inline bool truth_value(PyObject* value) {
    const int truth = PyObject_IsTrue(value);
    check_status(truth);
    return truth != 0;
}

// An exact int stays; any other number goes through the interpreter's integer conversion (a
// float is truncated); a string or another non-number is refused rather than parsed.
inline py_ref integer_value(PyObject* value, const char* argument) {
    if (PyLong_Check(value)) return py_ref::borrow(value);
    PyNumberMethods* const methods = Py_TYPE(value)->tp_as_number;
    if (methods == nullptr || (methods->nb_int == nullptr && methods->nb_index == nullptr))
        raise_incorrect_type(argument, "int", value);
    return owned(PyNumber_Long(value));
}

// A Python int as the system's 32-bit int.
inline int int32_value(PyObject* integer) {
    int overflow = 0;
    const long result = PyLong_AsLongAndOverflow(integer, &overflow);
    if (result == -1 && PyErr_Occurred()) throw python_error_set{};
    if (overflow != 0 || result < INT_MIN || result > INT_MAX) {
        PyErr_Format(PyExc_OverflowError, "value too large to convert to %.200s", "int");
        throw python_error_set{};
    }
    return static_cast<int>(result);
}

inline int int_value(PyObject* value, const char* argument) {
    return int32_value(integer_value(value, argument).get());
}

// Negative indices never count from the end.
inline std::size_t index_value(PyObject* value, const char* argument) {
    const int index = int_value(value, argument);
    if (index < 0) {
        PyErr_Format(PyExc_OverflowError, "can't convert negative value to %.200s", "size_t");
        throw python_error_set{};
    }
    return static_cast<std::size_t>(index);
}

}  // namespace tavrel::python
