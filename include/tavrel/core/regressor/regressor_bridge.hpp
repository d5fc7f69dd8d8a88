// The five native entry points through which a Python-backed regressor reaches its estimator:
// fit, predict and score with the regressor's arrays, dumps and loads with the estimator's
// bytes. The framework's module that provides Python-backed regressors sets them when it is
// imported; this library sets none.
//
// The table is one per process, whichever module compiled this header: it lives where the
// handler registry keeps its tables, in a static of a template over a type of default
// visibility. It is set and read under the interpreter lock, which every call into an entry
// point holds anyway.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <string>

#include "tavrel/core/data/array.hpp"
#include "tavrel/serialization/detail/cereal_core.hpp"
#include "tavrel/serialization/handlers.hpp"

namespace tavrel::core::regressor {

// Each entry point is given the estimator and shallow copies of the caller's arrays, with error
// at 0 and message empty; it reports a failure by setting error to another value, and may put
// a text into message. The caller holds the interpreter lock for the call. A null entry point
// is one that has not been set: it is never called.
struct TAVREL_PROCESS_SHARED regressor_bridge {
    using fit_entry = void (*)(PyObject* estimator, array_t<double>& x, array_t<double>& y, int& error,
                               std::string& message);
    using predict_entry = array_t<double> (*)(PyObject* estimator, array_t<double>& x, int& error,
                                              std::string& message);
    using score_entry = double (*)(PyObject* estimator, array_t<double>& x, array_t<double>& y, int& error,
                                   std::string& message);
    using dumps_entry = std::string (*)(PyObject* estimator, int& error, std::string& message);
    using loads_entry = void (*)(PyObject* estimator, const std::string& bytes, int& error, std::string& message);

    fit_entry fit = nullptr;
    predict_entry predict = nullptr;
    score_entry score = nullptr;
    dumps_entry dumps = nullptr;
    loads_entry loads = nullptr;
};

// The process's table.
inline regressor_bridge& regressor_bridge_entries() {
    return cereal::detail::StaticObject<regressor_bridge>::getInstance();
}

// For the providing module, holding the interpreter lock: replaces all five entry points at
// once (a table with null entries unsets them).
inline void set_regressor_bridge(const regressor_bridge& entries) { regressor_bridge_entries() = entries; }

}  // namespace tavrel::core::regressor
