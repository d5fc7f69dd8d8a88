// How the stand-in modules' entry points fail: by the framework's exception translation, with
// one kind more, and always with the Python error set.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <utility>
#include <variant>

#include "tavrel/python/exception_translation.hpp"

namespace tavrel::framework {

// Call only from inside a catch block. The stand-ins also map the standard error of a variant
// read as the wrong kind of value (a setting's value) to TypeError, as the table maps the other
// type errors; the data module's table has no such row, so it is caught here, in front of it.
inline void set_python_error_from_exception() noexcept {
    try {
        throw;
    } catch (const std::bad_variant_access& error) {
        if (!PyErr_Occurred()) python::set_python_error_text(PyExc_TypeError, error.what());
    } catch (...) {
        python::set_python_error_from_current_exception();
    }
}

// Runs body; a C++ exception ends as a Python exception and the given failure value.
template <class Result, class Body>
Result translated(Result failure, Body&& body) noexcept {
    try {
        return std::forward<Body>(body)();
    } catch (...) {
        set_python_error_from_exception();
        return failure;
    }
}

}  // namespace tavrel::framework
