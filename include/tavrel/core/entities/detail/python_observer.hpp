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

// Looks the callback up in the common module, under the interpreter lock held by the caller.
// Until that lookup exists no callback is found, so bound observers are not called: the
// handlers below keep their order of lock, lookup, call and error report unchanged for it.
inline observer_callback find_observer_callback() { return nullptr; }

// Calls the observer's method (no arguments), holding the interpreter lock for the lookup and
// the call whether or not this thread already holds it; a failing method becomes a tavrel_exc
// raised after the lock is given back. The observer is read through the implementation's own
// field: the lookup may run Python code that unbinds it.
inline void call_observer(PyObject* const& observer, const char* method, const char* error_message) {
    if (observer == nullptr) return;
    int error = 0;
    const PyGILState_STATE state = PyGILState_Ensure();
    const observer_callback callback = find_observer_callback();
    if (observer != nullptr && callback != nullptr) callback(observer, method, &error);
    PyGILState_Release(state);
    tavrel_assert(error == 0, error_message);
}

// Gives back the implementation's reference to its observer. The last handle of an
// implementation can be dropped by a thread that does not hold the interpreter lock.
inline void release_observer(PyObject*& observer) noexcept {
    if (observer == nullptr) return;
    const PyGILState_STATE state = PyGILState_Ensure();
    Py_DECREF(observer);
    observer = nullptr;
    PyGILState_Release(state);
}

}  // namespace tavrel::core::entities::detail
