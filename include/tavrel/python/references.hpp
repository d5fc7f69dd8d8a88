// Owned Python references that C++ exceptions cannot leak, and the check that turns a failed
// Python C-API call into a C++ exception. The data module and the framework's modules share
// them, so that no code path releases a reference by hand.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <utility>

namespace tavrel::python {

// Thrown by C++ code when Python has already been given the error: the exception translation
// finds the Python exception set and keeps it.
struct python_error_set {};

class py_ref {
public:
    py_ref() = default;
    // Takes over a new reference (null allowed).
    explicit py_ref(PyObject* owned) noexcept : m_object(owned) {}
    py_ref(const py_ref& other) noexcept : m_object(other.m_object) { Py_XINCREF(m_object); }
    py_ref(py_ref&& other) noexcept : m_object(std::exchange(other.m_object, nullptr)) {}
    py_ref& operator=(py_ref other) noexcept {
        std::swap(m_object, other.m_object);
        return *this;
    }
    ~py_ref() { Py_XDECREF(m_object); }

    static py_ref borrow(PyObject* borrowed) noexcept {
        Py_XINCREF(borrowed);
        return py_ref(borrowed);
    }

    PyObject* get() const noexcept { return m_object; }
    PyObject* release() noexcept { return std::exchange(m_object, nullptr); }
    explicit operator bool() const noexcept { return m_object != nullptr; }

private:
    PyObject* m_object = nullptr;
};

// A C-API result: null means Python has the error.
inline PyObject* checked(PyObject* result) {
    if (result == nullptr) throw python_error_set{};
    return result;
}

inline py_ref owned(PyObject* new_reference) { return py_ref(checked(new_reference)); }

inline void check_status(int status) {
    if (status < 0) throw python_error_set{};
}

}  // namespace tavrel::python
