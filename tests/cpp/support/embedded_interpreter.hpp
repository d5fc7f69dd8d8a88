// The embedded Python interpreter of a test program, and a namespace to run Python code in.
//
// The interpreter is started once, before the first test, and never finalized: an extension
// module cannot be loaded again into a second interpreter of the same process. A program built
// with TAVREL_TEST_PYTHON_ROOT (the importable package root of the build tree) imports the
// framework's modules from there: that folder goes first on sys.path. Include this header from
// the test program's own source file only (it defines the leak checker's hook).
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <gtest/gtest.h>

// What the never-finalized interpreter keeps, and the extension modules it imported (NumPy's
// core and the hashing library, for tests that import a package built on them), are not the
// tests' to free. Read by the leak checker of sanitizer builds only.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libpython3\nleak:_multiarray_umath\nleak:libcrypto";
}

namespace tavrel_test {

class embedded_interpreter : public testing::Environment {
public:
    void SetUp() override {
        if (Py_IsInitialized()) return;
        Py_InitializeEx(0);
#ifdef TAVREL_TEST_PYTHON_ROOT
        PyObject* const path = PySys_GetObject("path");
        PyObject* const root = PyUnicode_FromString(TAVREL_TEST_PYTHON_ROOT);
        if (path == nullptr || root == nullptr || PyList_Insert(path, 0, root) < 0) PyErr_Print();
        Py_XDECREF(root);
#endif
    }
};

inline testing::Environment* const interpreter = testing::AddGlobalTestEnvironment(new embedded_interpreter);

// Python statements run in one namespace; an error fails the test.
class python_namespace {
public:
    python_namespace() : m_globals(PyDict_New()) {
        PyDict_SetItemString(m_globals, "__builtins__", PyEval_GetBuiltins());
    }
    // Functions defined in the namespace refer back to it: clearing it breaks that cycle, so
    // what the test bound is released now and not left to a collector that never runs.
    ~python_namespace() {
        PyDict_Clear(m_globals);
        Py_DECREF(m_globals);
    }
    python_namespace(const python_namespace&) = delete;
    python_namespace& operator=(const python_namespace&) = delete;

    void run(const char* code) {
        PyObject* result = PyRun_String(code, Py_file_input, m_globals, m_globals);
        if (result == nullptr) {
            PyErr_Print();
            ADD_FAILURE() << "Python code failed:\n" << code;
        }
        Py_XDECREF(result);
    }
    long integer(const char* expression) {
        PyObject* value = PyRun_String(expression, Py_eval_input, m_globals, m_globals);
        if (value == nullptr) {
            PyErr_Print();
            ADD_FAILURE() << "Python expression failed: " << expression;
            return -1;
        }
        const long result = PyLong_AsLong(value);
        Py_DECREF(value);
        return result;
    }
    // Binds name to object (a new reference that the namespace takes over).
    void set(const char* name, PyObject* object) {
        ASSERT_NE(object, nullptr) << name;
        PyDict_SetItemString(m_globals, name, object);
        Py_DECREF(object);
    }
    PyObject* globals() const { return m_globals; }
    // Borrowed.
    PyObject* operator[](const char* name) const { return PyDict_GetItemString(m_globals, name); }

private:
    PyObject* m_globals;
};

}  // namespace tavrel_test
