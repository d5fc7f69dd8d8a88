// The module's function objects. They carry what the builtin function type cannot: default
// values, annotations and a signature for inspect and help(), and they bind as methods when
// stored in a type. Every call is checked by the argument rules of arguments.hpp and runs in the
// exception guard, so a failure leaves with a traceback line named by its qualified name.
#pragma once

#include <Python.h>
#include <structmember.h>

#include <cstddef>
#include <cstring>

#include "arguments.hpp"
#include "exceptions.hpp"
#include "tavrel/python/references.hpp"

namespace tavrel::python {

// values: one borrowed reference per parameter (defaults filled in); extra: the further
// keywords as a dict, or null. self is null for module functions.
using function_body = PyObject* (*)(PyObject* self, PyObject* const* values, PyObject* extra);

struct function_definition {
    // The name, and the parameters with their annotations and defaults.
    signature_spec signature;
    const char* doc;
    // Null when the function declares no result type.
    const char* return_annotation;
    // The type whose method this is, null for a module function.
    PyTypeObject* self_type;
    function_body body;
    // The tuple of the optional parameters' defaults, made at start-up with the module's other
    // constants, before any function object exists.
    PyObject* defaults = nullptr;
};

// A module function; its qualified name is its name.
inline function_definition module_function(signature_spec signature, function_body body, const char* doc,
                                           const char* return_annotation) {
    return {signature, doc, return_annotation, nullptr, body};
}

// A method of type; its qualified name is the type's name and its own ("data_obj.set_mask").
inline function_definition method(PyTypeObject* type, signature_spec signature, function_body body, const char* doc) {
    return {signature, doc, nullptr, type, body};
}

// The last part of a type's dotted name: "data_obj" for "tavrel.core.data.data_obj".
inline const char* short_name(const PyTypeObject* type) {
    const char* const dot = std::strrchr(type->tp_name, '.');
    return dot != nullptr ? dot + 1 : type->tp_name;
}

// Where a function's failures are reported: after the type's full name for a method, after the
// module's name for a module function.
inline entry_name entry_name_of(const function_definition& definition) {
    return {definition.self_type != nullptr ? definition.self_type->tp_name : module_name, definition.signature.name};
}

// "data_obj.set_mask" for a method, "data" for a module function.
inline PyObject* qualified_name_of(const function_definition& definition) {
    if (definition.self_type == nullptr) return PyUnicode_FromString(definition.signature.name);
    return PyUnicode_FromFormat("%s.%s", short_name(definition.self_type), definition.signature.name);
}

struct function_obj {
    PyObject_HEAD
    vectorcallfunc vectorcall;
    const function_definition* definition;
    PyObject* defaults;     // tuple, the defaults of the last count - required parameters
    PyObject* annotations;  // dict
    PyObject* module_name;  // str
};

namespace detail {

inline PyObject* function_vectorcall(PyObject* callable, PyObject* const* args, std::size_t nargsf,
                                     PyObject* kwnames) {
    auto* const function = reinterpret_cast<function_obj*>(callable);
    const function_definition& definition = *function->definition;
    return guarded(entry_name_of(definition), [&]() -> PyObject* {
        Py_ssize_t nargs = PyVectorcall_NARGS(nargsf);
        PyObject* self = nullptr;
        if (definition.self_type != nullptr) {
            if (nargs < 1) {
                PyErr_Format(PyExc_TypeError, "unbound method %.200s.%.200s() needs an argument",
                             short_name(definition.self_type), definition.signature.name);
                return nullptr;
            }
            self = args[0];
            if (!PyObject_TypeCheck(self, definition.self_type)) {
                PyErr_Format(PyExc_TypeError, "descriptor '%.200s' for '%.200s' objects doesn't apply to a '%.200s' object",
                             definition.signature.name, definition.self_type->tp_name, Py_TYPE(self)->tp_name);
                return nullptr;
            }
            ++args;
            --nargs;
        }
        PyObject* values[max_parameters] = {};
        py_ref extra;
        parse_arguments(definition.signature, function->defaults, args, nargs, kwnames, values, extra);
        return definition.body(self, values, extra.get());
    });
}

inline void function_dealloc(PyObject* object) {
    auto* const function = reinterpret_cast<function_obj*>(object);
    Py_XDECREF(function->defaults);
    Py_XDECREF(function->annotations);
    Py_XDECREF(function->module_name);
    Py_TYPE(object)->tp_free(object);
}

// Stored in a type, the function binds to the instance it is read from.
inline PyObject* function_descr_get(PyObject* function, PyObject* instance, PyObject* /*owner*/) {
    const function_definition& definition = *reinterpret_cast<function_obj*>(function)->definition;
    if (instance == nullptr || definition.self_type == nullptr) {
        Py_INCREF(function);
        return function;
    }
    return PyMethod_New(function, instance);
}

inline PyObject* function_repr(PyObject* function) {
    const py_ref qualified_name(qualified_name_of(*reinterpret_cast<function_obj*>(function)->definition));
    if (!qualified_name) return nullptr;
    return PyUnicode_FromFormat("<function %U at %p>", qualified_name.get(), function);
}

inline PyObject* function_name(PyObject* function, void*) {
    return PyUnicode_FromString(reinterpret_cast<function_obj*>(function)->definition->signature.name);
}
inline PyObject* function_qualname(PyObject* function, void*) {
    return qualified_name_of(*reinterpret_cast<function_obj*>(function)->definition);
}
inline PyObject* function_doc(PyObject* function, void*) {
    const char* const doc = reinterpret_cast<function_obj*>(function)->definition->doc;
    if (doc == nullptr) Py_RETURN_NONE;
    return PyUnicode_FromString(doc);
}
inline PyObject* function_kwdefaults(PyObject*, void*) { Py_RETURN_NONE; }

// What inspect.signature and help() show: the parameters with their defaults and annotations
// (methods start with self), and a **kwargs for functions that take further keywords.
inline PyObject* function_signature(PyObject* object, void*) {
    return guarded({module_name, "function.__signature__.__get__"}, [&]() -> PyObject* {
        auto* const function = reinterpret_cast<function_obj*>(object);
        const function_definition& definition = *function->definition;
        const signature_spec& signature = definition.signature;
        const py_ref inspect = owned(PyImport_ImportModule("inspect"));
        const py_ref parameter_type = owned(PyObject_GetAttrString(inspect.get(), "Parameter"));
        const py_ref signature_type = owned(PyObject_GetAttrString(inspect.get(), "Signature"));
        const py_ref empty = owned(PyObject_GetAttrString(parameter_type.get(), "empty"));
        const py_ref positional_or_keyword =
            owned(PyObject_GetAttrString(parameter_type.get(), "POSITIONAL_OR_KEYWORD"));
        const py_ref var_keyword = owned(PyObject_GetAttrString(parameter_type.get(), "VAR_KEYWORD"));
        const py_ref parameters = owned(PyList_New(0));
        auto append = [&](const char* name, PyObject* kind, PyObject* default_value, PyObject* annotation) {
            const py_ref arguments = owned(Py_BuildValue("(sO)", name, kind));
            const py_ref keywords = owned(PyDict_New());
            check_status(PyDict_SetItemString(keywords.get(), "default", default_value));
            check_status(PyDict_SetItemString(keywords.get(), "annotation", annotation));
            const py_ref parameter = owned(PyObject_Call(parameter_type.get(), arguments.get(), keywords.get()));
            check_status(PyList_Append(parameters.get(), parameter.get()));
        };
        if (definition.self_type != nullptr) append("self", positional_or_keyword.get(), empty.get(), empty.get());
        for (std::size_t i = 0; i < signature.count; ++i) {
            PyObject* annotation = PyDict_GetItemString(function->annotations, signature.parameters[i].name);
            PyObject* default_value =
                i < signature.required ? empty.get() : PyTuple_GET_ITEM(function->defaults, i - signature.required);
            append(signature.parameters[i].name, positional_or_keyword.get(), default_value,
                   annotation != nullptr ? annotation : empty.get());
        }
        if (signature.extra_keywords) append("kwargs", var_keyword.get(), empty.get(), empty.get());
        PyObject* return_annotation = PyDict_GetItemString(function->annotations, "return");
        const py_ref keywords = owned(PyDict_New());
        check_status(PyDict_SetItemString(keywords.get(), "return_annotation",
                                          return_annotation != nullptr ? return_annotation : empty.get()));
        const py_ref arguments = owned(PyTuple_Pack(1, parameters.get()));
        return PyObject_Call(signature_type.get(), arguments.get(), keywords.get());
    });
}

inline PyGetSetDef function_getset[] = {
    {"__name__", function_name, nullptr, nullptr, nullptr},
    {"__qualname__", function_qualname, nullptr, nullptr, nullptr},
    {"__doc__", function_doc, nullptr, nullptr, nullptr},
    {"__kwdefaults__", function_kwdefaults, nullptr, nullptr, nullptr},
    {"__signature__", function_signature, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

inline PyMemberDef function_members[] = {
    {"__defaults__", T_OBJECT, offsetof(function_obj, defaults), READONLY, nullptr},
    {"__annotations__", T_OBJECT, offsetof(function_obj, annotations), READONLY, nullptr},
    {"__module__", T_OBJECT, offsetof(function_obj, module_name), READONLY, nullptr},
    {nullptr, 0, 0, 0, nullptr},
};

}  // namespace detail

// A static type object before PyType_Ready: all slots empty, one reference (the static itself).
inline PyTypeObject blank_type() {
    PyTypeObject type{};
    Py_SET_REFCNT(reinterpret_cast<PyObject*>(&type), 1);
    return type;
}

inline PyTypeObject function_type = [] {
    PyTypeObject type = blank_type();
    type.tp_name = "tavrel.core.data.native_function";
    type.tp_basicsize = sizeof(function_obj);
    type.tp_dealloc = detail::function_dealloc;
    type.tp_vectorcall_offset = offsetof(function_obj, vectorcall);
    type.tp_repr = detail::function_repr;
    type.tp_call = PyVectorcall_Call;
    type.tp_flags = Py_TPFLAGS_DEFAULT | Py_TPFLAGS_HAVE_VECTORCALL | Py_TPFLAGS_METHOD_DESCRIPTOR;
    type.tp_doc = "A function of the module tavrel.core.data.";
    type.tp_getset = detail::function_getset;
    type.tp_members = detail::function_members;
    type.tp_descr_get = detail::function_descr_get;
    return type;
}();

// A new function object; the definition's defaults must have been made.
inline py_ref make_function(const function_definition& definition, PyObject* module_name) {
    const py_ref annotations = owned(PyDict_New());
    for (std::size_t i = 0; i < definition.signature.count; ++i) {
        const parameter_spec& parameter = definition.signature.parameters[i];
        if (parameter.annotation == nullptr) continue;
        const py_ref text = owned(PyUnicode_InternFromString(parameter.annotation));
        check_status(PyDict_SetItemString(annotations.get(), parameter.name, text.get()));
    }
    if (definition.return_annotation != nullptr) {
        const py_ref text = owned(PyUnicode_InternFromString(definition.return_annotation));
        check_status(PyDict_SetItemString(annotations.get(), "return", text.get()));
    }
    auto* const function = PyObject_New(function_obj, &function_type);
    if (function == nullptr) throw python_error_set{};
    function->vectorcall = detail::function_vectorcall;
    function->definition = &definition;
    Py_INCREF(definition.defaults);
    function->defaults = definition.defaults;
    function->annotations = py_ref(annotations).release();
    Py_INCREF(module_name);
    function->module_name = module_name;
    return py_ref(reinterpret_cast<PyObject*>(function));
}

}  // namespace tavrel::python
