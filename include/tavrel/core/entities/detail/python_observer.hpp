// How an implementation tells its bound Python observer that it changed.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <string>

#include "tavrel/core/entities/errors.hpp"

namespace tavrel::core::entities::detail {

// The common module's callback: the observer, the method name and an error flag that the
// function sets to non-zero when the method fails.
using observer_callback = PyObject* (*)(PyObject*, std::string, int*);

inline constexpr const char* observer_callback_module = "tavrel.core.common";
inline constexpr const char* observer_callback_name = "cy_call_func";
// The capsule's name is the function's signature; a capsule under another name holds another
// function, which must not be called through this type.
inline constexpr const char* observer_callback_signature = "PyObject *(PyObject *, std::string, int *)";

// Found once per process and kept; written and read under the interpreter lock only.
inline observer_callback found_observer_callback = nullptr;

// Holds the interpreter lock for a scope, whether or not this thread held it already.
class interpreter_lock {
public:
    interpreter_lock() : m_state(PyGILState_Ensure()) {}
    ~interpreter_lock() { PyGILState_Release(m_state); }
    interpreter_lock(const interpreter_lock&) = delete;
    interpreter_lock& operator=(const interpreter_lock&) = delete;

private:
    PyGILState_STATE m_state;
};

// "TypeName: message" of the Python error that is set, which stays set.
inline std::string python_error_text() {
    PyObject *type, *value, *traceback;
    PyErr_Fetch(&type, &value, &traceback);
    PyErr_NormalizeException(&type, &value, &traceback);
    std::string text = type != nullptr ? reinterpret_cast<PyTypeObject*>(type)->tp_name : "unknown error";
    if (value != nullptr) {
        if (PyObject* message = PyObject_Str(value)) {
            if (const char* utf8 = PyUnicode_AsUTF8(message)) {
                if (*utf8 != '\0') text += std::string(": ") + utf8;
            }
            Py_DECREF(message);
        }
        PyErr_Clear();
    }
    PyErr_Restore(type, value, traceback);
    return text;
}

// The lookup itself; on failure returns null with the reason in failure, and may leave its own
// Python error set for the caller to clear. Releases only the references it owns: the capsule
// is borrowed from the table.
inline observer_callback look_up_observer_callback(std::string& failure) {
    PyObject* module = PyImport_ImportModule(observer_callback_module);
    if (module == nullptr) {
        failure = std::string("could not import ") + observer_callback_module + " (" + python_error_text() + ")";
        return nullptr;
    }
    if (found_observer_callback != nullptr) {
        Py_DECREF(module);
        return found_observer_callback;
    }
    const char* module_name = PyModule_GetName(module);
    if (module_name == nullptr) {
        PyErr_Clear();
        module_name = observer_callback_module;
    }
    const std::string module_text = module_name;
    PyObject* table = PyObject_GetAttrString(module, "__pyx_capi__");
    Py_DECREF(module);
    if (table == nullptr) {
        failure = module_text + " has no table of C functions (__pyx_capi__)";
        return nullptr;
    }
    PyObject* capsule = PyDict_Check(table) ? PyDict_GetItemString(table, observer_callback_name) : nullptr;
    if (capsule == nullptr) {
        Py_DECREF(table);
        failure = module_text + " does not export expected C function " + observer_callback_name;
        return nullptr;
    }
    if (!PyCapsule_IsValid(capsule, observer_callback_signature)) {
        const char* name = PyCapsule_CheckExact(capsule) ? PyCapsule_GetName(capsule) : "not a capsule";
        Py_DECREF(table);
        failure = std::string("C function ") + module_text + "." + observer_callback_name +
                  " has wrong signature (expected " + observer_callback_signature + ", got " +
                  (name != nullptr ? name : "an unnamed capsule") + ")";
        return nullptr;
    }
    void* pointer = PyCapsule_GetPointer(capsule, observer_callback_signature);
    Py_DECREF(table);
    if (pointer == nullptr) {
        failure = std::string("C function ") + module_text + "." + observer_callback_name + " is null";
        return nullptr;
    }
    found_observer_callback = reinterpret_cast<observer_callback>(pointer);
    return found_observer_callback;
}

// Looks the callback up under the interpreter lock held by the caller; after the first
// success the module is still imported (answered from the table of loaded modules) but its
// table is not read again. The lookup never leaves a Python error of its own behind: a failure
// comes back as its reason, raised by the caller as a tavrel_exc. An error that was set before
// the lookup is someone else's and is kept as it was.
inline observer_callback find_observer_callback(std::string& failure) {
    PyObject *type, *value, *traceback;
    PyErr_Fetch(&type, &value, &traceback);
    const observer_callback callback = look_up_observer_callback(failure);
    if (callback == nullptr) PyErr_Clear();
    PyErr_Restore(type, value, traceback);
    return callback;
}

// Calls the observer's method (no arguments), holding the interpreter lock for the lookup and
// the call whether or not this thread already holds it; a failing method, or a callback that
// cannot be found, becomes a tavrel_exc raised after the lock is given back. The observer is
// read through the implementation's own field, since the lookup may run Python code that
// unbinds it, and held for the call, which may unbind it too. No interpreter, no call: an
// implementation can outlive it in a process that is shutting down.
inline void call_observer(PyObject* const& observer, const char* method, const char* error_message) {
    if (observer == nullptr || !Py_IsInitialized()) return;
    int error = 0;
    std::string failure;
    {
        interpreter_lock lock;
        const observer_callback callback = find_observer_callback(failure);
        if (callback != nullptr && observer != nullptr) {
            PyObject* held = observer;
            Py_INCREF(held);
            try {
                callback(held, method, &error);
            } catch (...) {
                Py_DECREF(held);
                throw;
            }
            Py_DECREF(held);
        }
    }
    tavrel_assert(failure.empty(), "Python observer callback unavailable: " + failure);
    tavrel_assert(error == 0, error_message);
}

// Makes observer the bound object (null unbinds). The new reference is taken before the old one
// is released, and the field already holds the new object when the old one goes: releasing it
// can run Python code (its finaliser) that reaches this implementation again. The caller holds
// the interpreter lock.
inline void rebind_observer(PyObject*& bound, PyObject* observer) noexcept {
    if (observer == bound) return;
    Py_XINCREF(observer);
    PyObject* previous = bound;
    bound = observer;
    Py_XDECREF(previous);
}

// Gives back the implementation's reference to its observer, holding the interpreter lock:
// the last handle of an implementation can be dropped by a thread that does not hold it. With
// the interpreter gone there is nothing left to give it back to.
inline void release_observer(PyObject*& observer) noexcept {
    if (observer == nullptr) return;
    PyObject* released = observer;
    observer = nullptr;
    if (!Py_IsInitialized()) return;
    interpreter_lock lock;
    Py_DECREF(released);
}

}  // namespace tavrel::core::entities::detail
