// How a C++ failure leaves for Python: the exception being handled becomes the Python exception
// its class maps to, with its what() as the text. The data module and the framework's modules
// translate by this one table; a module that maps one kind more says so in a catch of its own
// in front of this one.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <exception>
#include <ios>
#include <new>
#include <stdexcept>
#include <typeinfo>

namespace tavrel::python {

// Call only from inside a catch block. An exception that Python code raised on the way (a
// failing observer, a failing encode) explains the failure better than the system's report of
// it, so a Python exception already set is kept and the C++ one dropped. The classes are tried
// from the most specific: the standard library's errors by their meaning, any other
// std::exception (tavrel_exc and its derived errors included) as RuntimeError.
inline void set_python_error_from_current_exception() noexcept {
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

}  // namespace tavrel::python
