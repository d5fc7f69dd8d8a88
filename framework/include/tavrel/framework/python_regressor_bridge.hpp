// The framework's stand-in for the module that provides Python-backed regressors, reduced to
// what that module gives the library: the five entry points of the regressor bridge, installed
// by install_python_regressor_bridge() (the module would install them when it is imported; here
// the tests and benchmarks call it, holding the interpreter lock).
//
// The entry points call the estimator's methods by name: fit(x, y), predict(x), score(x, y),
// dumps() and loads(b). The arrays are handed over without copying, as read-only NumPy arrays
// viewing the regressor's buffers through the array module's wrapper type (which shows a
// one-row array as one-dimensional); predict's result is copied into a new array. A failure,
// of the method or of a conversion, sets error to 1 and the message to "TypeName: text", and
// leaves no Python error set.
#pragma once

// Python's header goes first (through the bridge's own header).
#include "tavrel/core/regressor/regressor_bridge.hpp"

#include <cstddef>
#include <cstring>
#include <memory>
#include <string>

#include "tavrel/core/data/array.hpp"
#include "tavrel/core/entities/detail/python_observer.hpp"
#include "tavrel/python/exception_translation.hpp"
#include "tavrel/python/references.hpp"
#include "tavrel/python/wrapper_object.hpp"

namespace tavrel::framework {

namespace bridge_detail {

using core::array_t;
using python::owned;
using python::py_ref;

// What the entry points use of Python, found on the first call and kept for the life of the
// process, as the modules keep the types they import.
struct python_names {
    PyTypeObject* double_array_type = nullptr;
    // Entry 2 of the array type's native table: a new object owning the given heap array.
    PyObject* (*wrap_double_array)(array_t<double>*) = nullptr;
    py_ref asarray;
    py_ref ascontiguousarray;
    py_ref float64;
    py_ref fit, predict, score, dumps, loads;
};

inline python_names* found_names = nullptr;

inline py_ref interned(const char* name) { return owned(PyUnicode_InternFromString(name)); }

inline python_names& names() {
    if (found_names != nullptr) return *found_names;
    auto found = std::make_unique<python_names>();
    const py_ref array_module = owned(PyImport_ImportModule("tavrel.core.array"));
    const py_ref type = owned(PyObject_GetAttrString(array_module.get(), "double_array_obj"));
    if (!PyType_Check(type.get()) ||
        reinterpret_cast<PyTypeObject*>(type.get())->tp_basicsize < python::wrapper_size) {
        PyErr_SetString(PyExc_TypeError, "tavrel.core.array.double_array_obj is not an array wrapper type");
        throw python::python_error_set{};
    }
    auto* const table = static_cast<void (**)()>(python::native_table_of(reinterpret_cast<PyTypeObject*>(type.get())));
    if (table == nullptr) {
        PyErr_SetString(PyExc_TypeError, "tavrel.core.array.double_array_obj has no native table");
        throw python::python_error_set{};
    }
    found->wrap_double_array = reinterpret_cast<PyObject* (*)(array_t<double>*)>(table[2]);
    const py_ref numpy = owned(PyImport_ImportModule("numpy"));
    found->asarray = owned(PyObject_GetAttrString(numpy.get(), "asarray"));
    found->ascontiguousarray = owned(PyObject_GetAttrString(numpy.get(), "ascontiguousarray"));
    found->float64 = owned(PyObject_GetAttrString(numpy.get(), "float64"));
    found->fit = interned("fit");
    found->predict = interned("predict");
    found->score = interned("score");
    found->dumps = interned("dumps");
    found->loads = interned("loads");
    // Kept by the table entry's users for as long as the process runs.
    found->double_array_type = reinterpret_cast<PyTypeObject*>(py_ref(type).release());
    found_names = found.release();
    return *found_names;
}

// A read-only NumPy array over the array's own buffer: the wrapper owns a copy of the handle,
// which keeps the buffer alive for as long as the view.
inline py_ref numpy_view(const array_t<double>& array) {
    python_names& python = names();
    auto handle = std::make_unique<array_t<double>>(array);
    const py_ref wrapper = owned(python.wrap_double_array(handle.get()));
    handle.release();
    return owned(PyObject_CallOneArg(python.asarray.get(), wrapper.get()));
}

// The estimator's method by name with the given arguments.
template <class... Arguments>
py_ref call_method(PyObject* estimator, const py_ref& name, const Arguments&... arguments) {
    PyObject* const vector[] = {estimator, arguments.get()...};
    return owned(PyObject_VectorcallMethod(name.get(), vector, (1 + sizeof...(Arguments)) | PY_VECTORCALL_ARGUMENTS_OFFSET,
                                           nullptr));
}

// Any real array of one or two dimensions (a scalar counts as one value), copied.
inline array_t<double> copied_array(PyObject* result) {
    python_names& python = names();
    const py_ref contiguous =
        owned(PyObject_CallFunctionObjArgs(python.ascontiguousarray.get(), result, python.float64.get(), nullptr));
    Py_buffer view{};
    python::check_status(PyObject_GetBuffer(contiguous.get(), &view, PyBUF_C_CONTIGUOUS | PyBUF_FORMAT));
    const std::unique_ptr<Py_buffer, void (*)(Py_buffer*)> release(&view, PyBuffer_Release);
    if (view.ndim > 2) {
        PyErr_Format(PyExc_ValueError, "predict must return one or two dimensions, got %d", view.ndim);
        throw python::python_error_set{};
    }
    const auto size = static_cast<std::size_t>(view.len / static_cast<Py_ssize_t>(sizeof(double)));
    array_t<double> copy(size);
    if (size != 0) std::memcpy(copy.data(), view.buf, size * sizeof(double));
    if (view.ndim == 2)
        copy.reshape(static_cast<std::size_t>(view.shape[0]), static_cast<std::size_t>(view.shape[1]));
    return copy;
}

// Runs body; a failure becomes error 1 and the text of the Python error it is or sets, which is
// then cleared. The caller's result stays as it was.
template <class Body>
void reported(int& error, std::string& message, Body&& body) noexcept {
    try {
        body();
    } catch (...) {
        python::set_python_error_from_current_exception();
        error = 1;
        try {
            message = core::entities::detail::python_error_text();
        } catch (...) {
            message.clear();
        }
        PyErr_Clear();
    }
}

inline void fit(PyObject* estimator, array_t<double>& x, array_t<double>& y, int& error, std::string& message) {
    reported(error, message, [&] { call_method(estimator, names().fit, numpy_view(x), numpy_view(y)); });
}

inline array_t<double> predict(PyObject* estimator, array_t<double>& x, int& error, std::string& message) {
    array_t<double> prediction;
    reported(error, message, [&] {
        const py_ref result = call_method(estimator, names().predict, numpy_view(x));
        prediction = copied_array(result.get());
    });
    return prediction;
}

inline double score(PyObject* estimator, array_t<double>& x, array_t<double>& y, int& error, std::string& message) {
    double value = 0.0;
    reported(error, message, [&] {
        const py_ref result = call_method(estimator, names().score, numpy_view(x), numpy_view(y));
        value = PyFloat_AsDouble(result.get());
        if (value == -1.0 && PyErr_Occurred()) throw python::python_error_set{};
    });
    return value;
}

inline std::string dumps(PyObject* estimator, int& error, std::string& message) {
    std::string bytes;
    reported(error, message, [&] {
        const py_ref result = call_method(estimator, names().dumps);
        if (!PyBytes_Check(result.get())) {
            PyErr_Format(PyExc_TypeError, "dumps() must return bytes, not %.200s", Py_TYPE(result.get())->tp_name);
            throw python::python_error_set{};
        }
        bytes.assign(PyBytes_AS_STRING(result.get()), static_cast<std::size_t>(PyBytes_GET_SIZE(result.get())));
    });
    return bytes;
}

inline void loads(PyObject* estimator, const std::string& bytes, int& error, std::string& message) {
    reported(error, message, [&] {
        const py_ref object = owned(PyBytes_FromStringAndSize(bytes.data(), static_cast<Py_ssize_t>(bytes.size())));
        call_method(estimator, names().loads, object);
    });
}

}  // namespace bridge_detail

// The five entry points as one table.
inline core::regressor::regressor_bridge python_regressor_bridge() {
    core::regressor::regressor_bridge entries;
    entries.fit = &bridge_detail::fit;
    entries.predict = &bridge_detail::predict;
    entries.score = &bridge_detail::score;
    entries.dumps = &bridge_detail::dumps;
    entries.loads = &bridge_detail::loads;
    return entries;
}

// Installs them, replacing whatever was set; call holding the interpreter lock.
inline void install_python_regressor_bridge() { core::regressor::set_regressor_bridge(python_regressor_bridge()); }

}  // namespace tavrel::framework
