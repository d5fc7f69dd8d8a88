// The module function datastack: a new data stack, filled with the given data objects through
// the result's own add method, one call per data set.
#pragma once

#include <Python.h>

#include <string>

#include "arguments.hpp"
#include "data_obj.hpp"
#include "datastack_obj.hpp"
#include "function_obj.hpp"
#include "module_globals.hpp"
#include "tavrel/core/data/datastack.hpp"
#include "tavrel/python/references.hpp"
#include "wrapper_obj.hpp"

namespace tavrel::python {

namespace detail {

// Builds a data stack for Python in two stages: an empty datastack_obj is created by calling its
// type, then build_stack installs a handle to a new stack carrying the name and notes. Only after
// that can members be added, because add works on the stack behind the handle. Both strings are
// encoded before the stack is made, so a string that cannot be encoded fails the call with nothing
// installed. The result stays in an owning reference until the end, so a failure on the way
// releases it.
inline void build_stack(PyObject* result, PyObject* name, PyObject* notes) {
    std::string encoded_name = encode(name);
    std::string encoded_notes = encode(notes);
    install_handle(result, tavrel::datastack(std::move(encoded_name), std::move(encoded_notes)));
}

inline void add_to_stack(PyObject* result, PyObject* data) {
    // The call goes through the Python attribute, so it gets the same argument checks as a call
    // from a script. Its return value is of no interest, but owning it releases the reference and
    // lets a failed call stop the build.
    const py_ref added = owned(PyObject_CallMethodOneArg(result, names.add, data));
}

// A list element that is no data object fails the call after the elements before it were added
// to the stack, which is dropped with the failure.
inline PyObject* datastack_function(PyObject*, PyObject* const* values, PyObject*) {
    PyObject* const data = values[0];
    PyObject* const name = values[1];
    PyObject* const notes = values[2];
    // Both texts are checked before anything is created, so a wrong name or notes is reported
    // ahead of a wrong data argument.
    require_exact_str(name, "name");
    require_exact_str(notes, "notes");
    py_ref result = owned(PyObject_CallNoArgs(reinterpret_cast<PyObject*>(datastack_obj_type())));
    // None is the default and gives an empty stack that still has its name and notes.
    if (data == Py_None) {
        build_stack(result.get(), name, notes);
    } else if (PyList_Check(data) || PyTuple_Check(data)) {
        build_stack(result.get(), name, notes);
        const py_ref iterator = owned(PyObject_GetIter(data));
        // PyIter_Next returns a new reference, which element takes over and releases at the end of
        // each round. An empty list never enters the loop and gives an empty stack.
        while (PyObject* const next = PyIter_Next(iterator.get())) {
            const py_ref element(next);
            // Instances of subclasses of data_obj pass this test as well.
            if (!PyObject_TypeCheck(element.get(), data_obj_type()))
                raise_cannot_convert(element.get(), data_obj_type());
            add_to_stack(result.get(), element.get());
        }
        // PyIter_Next returns null both at the end and on an error; only a set exception tells
        // them apart. Without this check a broken iteration would return a partly filled stack.
        if (PyErr_Occurred()) return nullptr;
    } else if (PyObject_TypeCheck(data, data_obj_type())) {
        // A single data object gives the same stack as a list holding just that object.
        build_stack(result.get(), name, notes);
        add_to_stack(result.get(), data);
    } else {
        PyErr_SetString(PyExc_TypeError, "Unsupported type of `data` argument, expected data_obj or list of data_obj");
        return nullptr;
    }
    // Ownership passes to the caller here; on the earlier returns the reference is dropped
    // instead.
    return result.release();
}

inline constexpr parameter_spec datastack_parameters[] = {
    {"data", "Optional[Union[data_obj, List[data_obj]]]", none}, {"name", "str", "Data Stack"}, {"notes", "str", ""}};

inline constexpr const char* datastack_doc =
    "Create a datastack_obj container holding several data objects.\n"
    "\n"
    "Args:\n"
    "    data: Optional data_obj or list of data_obj instances to add, in order\n"
    "    name: Name of the data stack\n"
    "    notes: Notes of the data stack\n"
    "\n"
    "Returns:\n"
    "    datastack_obj instance\n"
    "\n"
    "Raises:\n"
    "    TypeError: If data is neither a data_obj nor a list of data_obj\n";

}  // namespace detail

// With no self type, the function takes no self and its qualified name is plain "datastack". The
// result type is given as text and appears in the annotations and the signature.
inline function_definition datastack_function_spec =
    module_function(takes("datastack", detail::datastack_parameters), detail::datastack_function,
                    detail::datastack_doc, "datastack_obj");

}  // namespace tavrel::python
