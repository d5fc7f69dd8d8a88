// How a C++ failure leaves for Python: the exception being handled becomes the Python exception
// its class maps to, with its what() as the text. The data module and the framework's modules
// translate by this one table; a module that maps one kind more says so in a catch of its own
// in front of this one.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <cstring>
#include <exception>
#include <ios>
#include <new>
#include <stdexcept>
#include <typeinfo>

namespace tavrel::python {

// Sets the Python exception with a text of the system's, which need not be valid UTF-8: a message
// naming a file whose name is not (Latin-1 bytes, say) would make PyErr_SetString's strict decode
// fail and leave the exception with no message at all. Decoded as Python decodes file names, the
// text keeps every byte as a lone surrogate, so a path in it round-trips through os.fsencode;
// valid UTF-8 comes out as PyErr_SetString would give it. When even that decode fails (memory),
// its own error is what is set.
inline void set_python_error_text(PyObject* type, const char* text) noexcept {
    PyObject* message = PyUnicode_DecodeUTF8(text, static_cast<Py_ssize_t>(std::strlen(text)), "surrogateescape");
    if (message == nullptr) return;
    PyErr_SetObject(type, message);
    Py_DECREF(message);
}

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
        set_python_error_text(PyExc_MemoryError, error.what());
    } catch (const std::bad_cast& error) {
        set_python_error_text(PyExc_TypeError, error.what());
    } catch (const std::bad_typeid& error) {
        set_python_error_text(PyExc_TypeError, error.what());
    } catch (const std::domain_error& error) {
        set_python_error_text(PyExc_ValueError, error.what());
    } catch (const std::invalid_argument& error) {
        set_python_error_text(PyExc_ValueError, error.what());
    } catch (const std::ios_base::failure& error) {
        set_python_error_text(PyExc_OSError, error.what());
    } catch (const std::out_of_range& error) {
        set_python_error_text(PyExc_IndexError, error.what());
    } catch (const std::overflow_error& error) {
        set_python_error_text(PyExc_OverflowError, error.what());
    } catch (const std::range_error& error) {
        set_python_error_text(PyExc_ArithmeticError, error.what());
    } catch (const std::underflow_error& error) {
        set_python_error_text(PyExc_ArithmeticError, error.what());
    } catch (const std::exception& error) {
        set_python_error_text(PyExc_RuntimeError, error.what());
    } catch (...) {
        set_python_error_text(PyExc_RuntimeError, "Unknown exception");
    }
}

}  // namespace tavrel::python
