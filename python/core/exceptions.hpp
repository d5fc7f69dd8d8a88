// How failures leave the module: a C++ exception becomes the Python exception its class maps to
// (the table every module of the framework shares), and every failing entry point adds a
// traceback entry named by its qualified name.
#pragma once

#include <Python.h>

#include <cstdio>
#include <utility>

#include "tavrel/python/exception_translation.hpp"

namespace tavrel::python {

inline constexpr const char* module_name = "tavrel.core.data";

// The source file that traceback entries of this module name.
inline constexpr const char* traceback_file = "core/data";

// An entry point as tracebacks name it: its owner's full name (the module's, or a type's
// tp_name), a dot and the rest of its qualified name ("set_mask", "name.__set__"); an entry
// without member is named by the owner alone. Spelled out only when something failed.
struct entry_name {
    const char* owner;
    const char* member = nullptr;
};

// Called while an exception is set, possibly because memory ran out: the name is put together
// without allocating (the module's names are far shorter than the buffer).
inline void add_traceback(const entry_name& name) {
    char text[256];
    if (name.member == nullptr) std::snprintf(text, sizeof text, "%s", name.owner);
    else std::snprintf(text, sizeof text, "%s.%s", name.owner, name.member);
    _PyTraceback_Add(text, traceback_file, 0);
}

// Runs body; a C++ exception or a null result ends as a Python exception with a traceback entry.
// Result is a pointer type or an integer whose failure value is given.
template <class Result, class Body>
Result guarded(const entry_name& name, Result failure, Body&& body) noexcept {
    try {
        Result result = body();
        if (result == failure && PyErr_Occurred()) add_traceback(name);
        return result;
    } catch (...) {
        set_python_error_from_current_exception();
    }
    add_traceback(name);
    return failure;
}

template <class Body>
PyObject* guarded(const entry_name& name, Body&& body) noexcept {
    return guarded<PyObject*>(name, nullptr, std::forward<Body>(body));
}

}  // namespace tavrel::python
