// The module function data: an in-memory data set from Python arrays. Each array gets its own
// copy flag for the array module (True: copy the elements, False: the array module may wrap
// the caller's buffer); anything that is not yet a NumPy array is converted first, with a
// warning when the caller asked for no copies.
#pragma once

#include <Python.h>

#include <memory>
#include <string>
#include <utility>

#include "arguments.hpp"
#include "data_obj.hpp"
#include "function_obj.hpp"
#include "module_globals.hpp"
#include "native_tables.hpp"
#include "tavrel/core/data/data.hpp"
#include "tavrel/python/references.hpp"

namespace tavrel::python {

namespace detail {

// The factory's data set with an errors array stored as given (shared, not copied) beside the
// coordinates and intensities: the sizes are checked coordinates first, then errors, and the
// name and notes are set as the factory sets them.
inline core::data_t make_data_with_errors(core::array_t<double> coordinates, core::array_t<double> intensities,
                                          core::array_t<double> errors, std::string name, std::string notes) {
    core::data_t handle(std::make_unique<core::data::data_h<core::data_t>>(std::move(coordinates),
                                                                           std::move(intensities), std::move(errors)));
    handle.set_name(name);
    handle.set_notes(notes);
    return handle;
}

inline void warn(const char* message) {
    const py_ref warnings = module_global(names.warnings);
    const py_ref function = owned(PyObject_GetAttr(warnings.get(), names.warn));
    const py_ref text = owned(PyUnicode_FromString(message));
    const py_ref result = owned(PyObject_CallOneArg(function.get(), text.get()));
}

// A NumPy array stays as it is (with the caller's copy flag); anything else becomes one with
// the given element type and is then always copied.
inline py_ref as_numpy_array(PyObject* value, PyObject* element_type, bool& copy_flag, bool copy,
                             const char* warning) {
    const py_ref numpy = module_global(names.np);
    const py_ref ndarray = owned(PyObject_GetAttr(numpy.get(), names.ndarray));
    const int is_array = PyObject_IsInstance(value, ndarray.get());
    check_status(is_array);
    copy_flag = copy;
    if (is_array != 0) return py_ref::borrow(value);
    const py_ref asarray = owned(PyObject_GetAttr(numpy.get(), names.asarray));
    const py_ref arguments = owned(PyTuple_Pack(1, value));
    const py_ref keywords = owned(PyDict_New());
    check_status(PyDict_SetItem(keywords.get(), names.dtype, element_type));
    py_ref converted = owned(PyObject_Call(asarray.get(), arguments.get(), keywords.get()));
    if (!copy) warn(warning);
    copy_flag = true;
    return converted;
}

// The module global double_array called with the array and the copy keyword; the result must
// be a double_array_obj.
inline py_ref to_double_array(PyObject* array, bool copy) {
    const py_ref convert = module_global(names.double_array);
    py_ref result = call_with_copy(convert.get(), array, copy);
    static_cast<void>(array_of<double>(result.get(), imported.double_array));
    return result;
}

inline Py_ssize_t size_value(PyObject* number) {
    const Py_ssize_t value = PyLong_AsSsize_t(number);
    if (value == -1 && PyErr_Occurred()) throw python_error_set{};
    return value;
}

// Two-dimensional coordinates are read one row per point and flattened row by row. An array of
// one row per variable, shape (num_of_variables, N) for N intensities (what np.vstack([x, y])
// gives), would be flattened into wrong pairs without a word, so it is refused. With at most
// one point both readings give the same values, and a square array (N, N) is N points of N
// variables: both stay accepted.
inline void refuse_one_row_per_variable(PyObject* shape, PyObject* intensities) {
    const Py_ssize_t rows = size_value(py_ref(checked(PySequence_GetItem(shape, 0))).get());
    const Py_ssize_t columns = size_value(py_ref(checked(PySequence_GetItem(shape, 1))).get());
    const Py_ssize_t points = size_value(owned(PyObject_GetAttr(intensities, names.size)).get());
    if (points < 2 || columns != points || rows == 1 || rows == points) return;
    const py_ref intensities_shape = owned(PyObject_GetAttr(intensities, names.shape));
    PyErr_Format(PyExc_ValueError,
                 "Coordinates of shape %R hold one row per variable for intensities of shape %R: two-dimensional "
                 "coordinates need one row per point, shape (%zd, %zd) (the transpose)",
                 shape, intensities_shape.get(), points, rows);
    throw python_error_set{};
}

inline PyObject* data_function(PyObject*, PyObject* const* values, PyObject*) {
    PyObject* const errors_argument = values[2];
    PyObject* const mask_argument = values[3];
    const bool copy = truth_value(values[4]);
    PyObject* const name = values[5];
    PyObject* const notes = values[6];
    require_exact_str(name, "name");
    require_exact_str(notes, "notes");

    PyObject* const real = reinterpret_cast<PyObject*>(&PyFloat_Type);
    PyObject* const boolean = reinterpret_cast<PyObject*>(&PyBool_Type);
    bool coordinates_copy = copy;
    bool intensities_copy = copy;
    bool errors_copy = copy;
    bool mask_copy = copy;
    py_ref coordinates = as_numpy_array(values[0], real, coordinates_copy, copy,
                                        "Coordinates array was converted to numpy array, and will be copied");
    const py_ref intensities = as_numpy_array(values[1], real, intensities_copy, copy,
                                              "Intensities array was converted to numpy array, and will be copied");
    py_ref errors = py_ref::borrow(errors_argument);
    if (errors_argument != Py_None)
        errors = as_numpy_array(errors_argument, real, errors_copy, copy,
                                "Errors array was converted to numpy array, and will be copied");
    py_ref mask = py_ref::borrow(mask_argument);
    if (mask_argument != Py_None)
        mask = as_numpy_array(mask_argument, boolean, mask_copy, copy,
                              "mask array was converted to numpy array, and will be copied");

    const py_ref shape = owned(PyObject_GetAttr(coordinates.get(), names.shape));
    const Py_ssize_t dimensions = PyObject_Length(shape.get());
    if (dimensions < 0) throw python_error_set{};
    if (dimensions > 2) {
        PyErr_SetString(PyExc_ValueError, "Coordinates shape length cannot be >2");
        return nullptr;
    }
    if (dimensions == 2) refuse_one_row_per_variable(shape.get(), intensities.get());
    py_ref coordinates_array;
    if (dimensions == 2) {
        // Row-major: one row per point gives x0, y0, x1, y1, ...
        coordinates = owned(PyObject_CallMethodNoArgs(coordinates.get(), names.flatten));
        if (!coordinates_copy) warn("Coordinates array should be flattened and, consequently will be copied");
        coordinates_array = to_double_array(coordinates.get(), true);
    } else {
        coordinates_array = to_double_array(coordinates.get(), coordinates_copy);
    }
    const py_ref intensities_array = to_double_array(intensities.get(), intensities_copy);
    const core::array_t<double>& coordinates_values = array_of<double>(coordinates_array.get(), imported.double_array);
    const core::array_t<double>& intensities_values = array_of<double>(intensities_array.get(), imported.double_array);

    core::data_t data;
    if (errors_argument != Py_None) {
        const py_ref errors_array = to_double_array(errors.get(), errors_copy);
        const core::array_t<double>& errors_values = array_of<double>(errors_array.get(), imported.double_array);
        std::string encoded_name = encode(name);
        std::string encoded_notes = encode(notes);
        data = make_data_with_errors(coordinates_values, intensities_values, errors_values, std::move(encoded_name),
                                     std::move(encoded_notes));
    } else {
        std::string encoded_name = encode(name);
        std::string encoded_notes = encode(notes);
        data = tavrel::data(coordinates_values, intensities_values, std::move(encoded_name), std::move(encoded_notes));
    }

    py_ref object = wrap_handle(std::move(data));

    if (mask_argument != Py_None) {
        const py_ref method = owned(PyObject_GetAttr(object.get(), names.set_mask));
        const py_ref result = call_with_copy(method.get(), mask.get(), mask_copy);
    }
    return object.release();
}

inline constexpr parameter_spec data_parameters[] = {
    {"coordinates", "ArrayLike"},          {"intensities", "ArrayLike"}, {"errors", "Optional[ArrayLike]", none},
    {"mask", "Optional[ArrayLike]", none}, {"copy", "bool", false},      {"name", "str", "Data"},
    {"notes", "str", ""},
};

inline constexpr const char* data_doc =
    "Create a data_obj container for experimental data.\n"
    "\n"
    "Matches the system factory: coordinates, intensities, optional errors, name and notes.\n"
    "When errors are not given they default to the square root of the absolute intensity\n"
    "(Poisson statistics).\n"
    "\n"
    "Args:\n"
    "    coordinates: Coordinates of the points; several variables per point are given\n"
    "        interleaved point by point (x0, y0, x1, y1, ...), or as a two-dimensional array of\n"
    "        one row per point (shape (N, num_of_variables)), which is flattened and copied\n"
    "    intensities: Intensity of each point\n"
    "    errors: Error of each point, or None for errors derived from the intensities\n"
    "    mask: Boolean array of the points to use, or None to use all\n"
    "    copy: If True, copy all arrays. If False, use wrappers when possible\n"
    "    name: Name of the data object\n"
    "    notes: Notes of the data object\n"
    "\n"
    "Returns:\n"
    "    data_obj instance\n"
    "\n"
    "Raises:\n"
    "    ValueError: If the coordinates have more than two dimensions, or if they are\n"
    "        two-dimensional with one row per variable (shape (num_of_variables, N) for N\n"
    "        intensities, as np.vstack([x, y]) gives): pass one row per point, the transpose\n"
    "    TypeError: If the input arrays are not of compatible types\n";

}  // namespace detail

inline function_definition data_function_spec =
    module_function(takes("data", detail::data_parameters), detail::data_function, detail::data_doc, "data_obj");

}  // namespace tavrel::python
