// The module functions text_file_data and text_file_data_simple: a data set that reads a
// delimited text file, and reads it again whenever one of its settings changes.
#pragma once

#include <Python.h>

#include <string>
#include <utility>

#include "arguments.hpp"
#include "data_obj.hpp"
#include "function_obj.hpp"
#include "module_globals.hpp"
#include "tavrel/core/data/text_data.hpp"
#include "tavrel/python/references.hpp"
#include "wrapper_obj.hpp"

namespace tavrel::python {

namespace detail {

// The integers are made Python ints first (a non-number fails before any string is looked at),
// the strings tested next in parameter order, and only then is anything encoded or narrowed to
// 32 bits, in parameter order.
inline PyObject* text_file_data_function(PyObject*, PyObject* const* values, PyObject*) {
    // Indices into values follow text_file_data_parameters, so skiprows is values[2] and max_rows
    // is values[7]. Each py_ref keeps its converted int alive until int32_value reads it further
    // down.
    const py_ref skiprows = integer_value(values[2], "skiprows");
    const py_ref intensity_column = integer_value(values[5], "intensity_column");
    const py_ref errors_column = integer_value(values[6], "errors_column");
    const py_ref max_rows = integer_value(values[7], "max_rows");
    // Tested ahead of the strings, so if this and a string check would both fail, the caller sees
    // this failure.
    const bool raise_exceptions = truth_value(values[10]);
    require_exact_str(values[0], "file_path");
    require_exact_str(values[1], "delimiter");
    require_exact_str(values[3], "comments");
    require_exact_str(values[4], "coord_columns");
    require_exact_str(values[8], "name");
    require_exact_str(values[9], "notes");

    // All six strings have passed their type check by now, so a wrong type in notes is reported
    // even when file_path would fail to encode.
    std::string file_path = encode(values[0]);
    std::string delimiter = encode(values[1]);
    // Sits between delimiter and comments to keep parameter order: if skiprows and comments both
    // fail at this stage, skiprows is the one reported.
    const int skip_rows = int32_value(skiprows.get());
    std::string comments = encode(values[3]);
    std::string coord_columns = encode(values[4]);
    const int intensity = int32_value(intensity_column.get());
    const int errors = int32_value(errors_column.get());
    const int rows = int32_value(max_rows.get());
    std::string name = encode(values[8]);
    std::string notes = encode(values[9]);

    // The strings are moved from, so nothing may read them after this call. wrap_handle puts the
    // handle on the heap inside a new Python object, and release passes that reference to the
    // caller. If the object cannot be made, wrap_handle throws python_error_set instead of
    // returning null.
    return wrap_handle(tavrel::text_file_data(std::move(file_path), std::move(delimiter), skip_rows,
                                              std::move(comments), std::move(coord_columns), intensity, errors, rows,
                                              std::move(name), std::move(notes), raise_exceptions))
        .release();
}

// Read errors always raise here.
inline PyObject* text_file_data_simple_function(PyObject*, PyObject* const* values, PyObject*) {
    // Indices here are those of the shorter table, so name is values[1], not values[8].
    require_exact_str(values[0], "file_path");
    require_exact_str(values[1], "name");
    require_exact_str(values[2], "notes");
    std::string file_path = encode(values[0]);
    std::string name = encode(values[1]);
    std::string notes = encode(values[2]);
    // This overload takes no delimiter, row or column arguments; the literal true stands where
    // callers of text_file_data have their own raise_exceptions choice.
    return wrap_handle(tavrel::text_file_data(std::move(file_path), std::move(name), std::move(notes), true)).release();
}

// An entry's position is its index in values, so adding or moving one means renumbering
// text_file_data_function. Only file_path has no default. A call with just a path therefore uses
// skiprows 0, intensity column 1 and, through the two -1 values, derived errors and no row limit.
inline constexpr parameter_spec text_file_data_parameters[] = {
    {"file_path", "str"},
    {"delimiter", "str", " "},
    {"skiprows", "int", 0},
    {"comments", "str", "#"},
    {"coord_columns", "str", "0"},
    {"intensity_column", "int", 1},
    {"errors_column", "int", -1},
    {"max_rows", "int", -1},
    {"name", "str", "Text File Data"},
    {"notes", "str", ""},
    {"raise_exceptions", "bool", false},
};

inline constexpr parameter_spec text_file_data_simple_parameters[] = {
    {"file_path", "str"}, {"name", "str", "Text File Data"}, {"notes", "str", ""}};

// By the rule under errors_column, an intensity of 9 gets the error 3 and one of -4 gets -2.
inline constexpr const char* text_file_data_doc =
    "Create a data_obj that reads a delimited text file.\n"
    "\n"
    "Only two-dimensional (x, y) and three-dimensional (x, y, z) data are supported. The data\n"
    "object reads its file again whenever one of its settings (file path, delimiter, rows,\n"
    "columns, name, notes, ...) changes.\n"
    "\n"
    "Args:\n"
    "    file_path: Path to the text file\n"
    "    delimiter: Column delimiter; a blank splits on any white space\n"
    "    skiprows: Rows to skip at the start\n"
    "    comments: Comment character(s)\n"
    "    coord_columns: Comma-separated column indices of the coordinates, e.g. \"0\" or \"0,1\"\n"
    "    intensity_column: Column index of the intensity\n"
    "    errors_column: Column index of the errors; -1 = derived from the intensity: the square\n"
    "        root of its absolute value, with the intensity's sign\n"
    "    max_rows: Maximum rows to read; -1 = no limit\n"
    "    name: Name of the data object\n"
    "    notes: Notes of the data object\n"
    "    raise_exceptions: When True, load errors raise; otherwise they are stored in last_error\n"
    "\n"
    "Returns:\n"
    "    data_obj instance\n"
    "\n"
    "Raises:\n"
    "    RuntimeError: If the path does not name a readable file, or, when raise_exceptions is\n"
    "        True, if the file cannot be read or parsed\n";

inline constexpr const char* text_file_data_simple_doc =
    "Create a data_obj that reads a text file with the default columns.\n"
    "\n"
    "Column 0 is the coordinate, column 1 the intensity, errors are derived from the\n"
    "intensities; suits two-column (x, y) files. Load errors raise.\n"
    "\n"
    "Args:\n"
    "    file_path: Path to the text file\n"
    "    name: Name of the data object\n"
    "    notes: Notes of the data object\n"
    "\n"
    "Returns:\n"
    "    data_obj instance\n";

}  // namespace detail

// The table and the function must stay paired, because the function indexes values by that table's
// order without checking names. Being inline, this is one object for the whole program, however
// many sources include the header.
inline function_definition text_file_data_function_spec =
    module_function(takes("text_file_data", detail::text_file_data_parameters), detail::text_file_data_function,
                    detail::text_file_data_doc, "data_obj");

// Pairing this function with the longer table would make it take the delimiter, at index 1, for
// the name.
inline function_definition text_file_data_simple_function_spec =
    module_function(takes("text_file_data_simple", detail::text_file_data_simple_parameters),
                    detail::text_file_data_simple_function, detail::text_file_data_simple_doc, "data_obj");

}  // namespace tavrel::python
