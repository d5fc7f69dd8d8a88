// How failures leave the module: a C++ exception becomes the Python exception its class maps to,
// and every failing entry point adds a traceback line named by its qualified name.
#pragma once

#include <Python.h>

#include <exception>
#include <ios>
#include <new>
#include <stdexcept>
#include <typeinfo>
#include <utility>

namespace tavrel::python {

// The source file that traceback entries of this module name.
inline constexpr const char* traceback_file = "core/data";

inline void add_traceback(const char* qualified_name) { _PyTraceback_Add(qualified_name, traceback_file, 0); }

// Called inside a catch block. An exception that Python code raised on the way (a failing
// observer, a failing encode) explains the failure better than the system's report of it, so a
// Python exception already set is kept and the C++ one dropped.
inline void set_python_error_from_current_exception() {
    if (PyErr_Occurred()) return;
    try {
        throw;
    } catch (const std::bad_alloc& error) {
        PyErr_SetString(PyExc_MemoryError, error.what());
    } catch (const std::bad_cast& error) {
        PyErr_SetString(PyExc_TypeError, error.what());
    } catch (const std::bad_typeid& error) {
        PyErr_SetString(PyExc_TypeError, error.what());
    } catch (const std::domain_error& error) {
        PyErr_SetString(PyExc_ValueError, error.what());
    } catch (const std::invalid_argument& error) {
        PyErr_SetString(PyExc_ValueError, error.what());
    } catch (const std::ios_base::failure& error) {
        PyErr_SetString(PyExc_OSError, error.what());
    } catch (const std::out_of_range& error) {
        PyErr_SetString(PyExc_IndexError, error.what());
    } catch (const std::overflow_error& error) {
        PyErr_SetString(PyExc_OverflowError, error.what());
    } catch (const std::range_error& error) {
        PyErr_SetString(PyExc_ArithmeticError, error.what());
    } catch (const std::underflow_error& error) {
        PyErr_SetString(PyExc_ArithmeticError, error.what());
    } catch (const std::exception& error) {
        PyErr_SetString(PyExc_RuntimeError, error.what());
    } catch (...) {
        PyErr_SetString(PyExc_RuntimeError, "Unknown exception");
    }
}

// Raised by the module's own code when Python has already been given the error: the guard
// below finds the Python exception set and keeps it.
struct python_error_set {};

// Runs body; a C++ exception or a null result ends as a Python exception with a traceback line.
// Result is a pointer type or an integer whose failure value is given.
template <class Result, class Body>
Result guarded(const char* qualified_name, Result failure, Body&& body) noexcept {
    try {
        Result result = body();
        if (result == failure && PyErr_Occurred()) add_traceback(qualified_name);
        return result;
    } catch (...) {
        set_python_error_from_current_exception();
    }
    add_traceback(qualified_name);
    return failure;
}

template <class Body>
PyObject* guarded(const char* qualified_name, Body&& body) noexcept {
    return guarded<PyObject*>(qualified_name, nullptr, std::forward<Body>(body));
}

}  // namespace tavrel::python
