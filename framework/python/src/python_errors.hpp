// Turns the C++ exception being handled into a Python exception, for the stand-in modules'
// entry points. A Python exception that is already set wins: it is the user's own error (an
// observer that raised, say), and the C++ error that it caused is only its echo.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <exception>
#include <ios>
#include <new>
#include <stdexcept>
#include <typeinfo>
#include <variant>

namespace tavrel::framework {

// Call only from inside a catch block.
inline void set_python_error_from_exception() noexcept {
    if (PyErr_Occurred()) return;
    try {
        throw;
    } catch (const std::bad_alloc& error) {
        PyErr_SetString(PyExc_MemoryError, error.what());
    } catch (const std::bad_cast& error) {
        PyErr_SetString(PyExc_TypeError, error.what());
    } catch (const std::bad_typeid& error) {
        PyErr_SetString(PyExc_TypeError, error.what());
    } catch (const std::bad_variant_access& error) {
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

}  // namespace tavrel::framework
