// tavrel.core.common: the string conversions every module of the framework uses, the default
// representation of wrapper objects, and the function through which C++ implementations call
// their bound Python observers (published for other extension modules in __pyx_capi__).
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <string>

#include "python_strings.hpp"
#include "tavrel/python/references.hpp"

namespace {

using tavrel::python::py_ref;

// The capsule name is the function's signature: importers compare it before they call.
constexpr const char* call_func_signature = "PyObject *(PyObject *, std::string, int *)";

// Calls the named method of the observer with no arguments. On failure the flag becomes 1 and
// the observer's own exception is left set, so that a Python caller further up sees that error
// rather than the C++ error the caller raises for it. Returns None (a borrowed reference: the
// caller must not release it), or null on failure. An exception pending from before the call
// is put aside for the call and restored afterwards, unless the observer's own replaces it.
PyObject* cy_call_func(PyObject* observer, std::string method, int* error) {
    PyObject *type, *value, *traceback;
    PyErr_Fetch(&type, &value, &traceback);
    py_ref pending_type(type), pending_value(value), pending_traceback(traceback);
    const py_ref result(PyObject_CallMethod(observer, method.c_str(), nullptr));
    if (!result) {
        if (error != nullptr) *error = 1;
        return nullptr;
    }
    PyErr_Restore(pending_type.release(), pending_value.release(), pending_traceback.release());
    return Py_None;
}

PyObject* encode(PyObject*, PyObject* text) {
    if (!PyUnicode_Check(text)) {
        PyErr_Format(PyExc_TypeError, "encode() argument must be str, not %.200s", Py_TYPE(text)->tp_name);
        return nullptr;
    }
    return PyUnicode_AsEncodedString(text, "utf-8", tavrel::framework::string_errors);
}

PyObject* decode(PyObject*, PyObject* bytes) {
    if (!PyBytes_Check(bytes)) {
        PyErr_Format(PyExc_TypeError, "decode() argument must be bytes, not %.200s", Py_TYPE(bytes)->tp_name);
        return nullptr;
    }
    return PyUnicode_DecodeUTF8(PyBytes_AS_STRING(bytes), PyBytes_GET_SIZE(bytes), tavrel::framework::string_errors);
}

// Reads an optional detail of the object for its representation: an ordinary failure (an
// object without implementation refuses its length) only leaves the detail out.
bool detail_failed() {
    if (!PyErr_ExceptionMatches(PyExc_Exception)) return false;
    PyErr_Clear();
    return true;
}

// "<tavrel.core.data.data_obj name='x' size=3 at 0x...>"; name and size appear when the object
// has them.
PyObject* repr_object(PyObject*, PyObject* object) {
    PyTypeObject* type = Py_TYPE(object);
    const py_ref module(PyObject_GetAttrString(reinterpret_cast<PyObject*>(type), "__module__"));
    if (!module && !detail_failed()) return nullptr;
    const py_ref qualified_name(PyType_GetQualName(type));
    if (!qualified_name) return nullptr;
    PyObject* text = module && PyUnicode_Check(module.get())
                         ? PyUnicode_FromFormat("<%U.%U", module.get(), qualified_name.get())
                         : PyUnicode_FromFormat("<%U", qualified_name.get());
    if (text == nullptr) return nullptr;

    // Takes the part over; a null part (a failed format) clears the text.
    auto append = [&text](PyObject* part) {
        if (part == nullptr) {
            Py_CLEAR(text);
            return;
        }
        PyUnicode_AppendAndDel(&text, part);
    };
    const py_ref name(PyObject_GetAttrString(object, "name"));
    if (name) append(PyUnicode_FromFormat(" name=%R", name.get()));
    else if (!detail_failed()) Py_CLEAR(text);
    if (text == nullptr) return nullptr;
    const Py_ssize_t size = PyObject_Size(object);
    if (size >= 0) append(PyUnicode_FromFormat(" size=%zd", size));
    else if (!detail_failed()) Py_CLEAR(text);
    if (text == nullptr) return nullptr;
    append(PyUnicode_FromFormat(" at %p>", static_cast<void*>(object)));
    return text;
}

PyMethodDef methods[] = {
    {"encode", encode, METH_O, "encode(text: str) -> bytes\n\nThe system's byte string for a str (UTF-8)."},
    {"decode", decode, METH_O, "decode(data: bytes) -> str\n\nThe str for one of the system's byte strings (UTF-8)."},
    {"_repr_object", repr_object, METH_O, "_repr_object(obj) -> str\n\nThe representation of a wrapper object."},
    {nullptr, nullptr, 0, nullptr},
};

PyModuleDef module_definition = {
    PyModuleDef_HEAD_INIT,
    "tavrel.core.common",
    "Common helpers of the framework: string conversion, object representation and the observer callback.",
    -1,
    methods,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
};

}  // namespace

PyMODINIT_FUNC PyInit_common() {
    py_ref module(PyModule_Create(&module_definition));
    if (!module) return nullptr;
    const py_ref table(PyDict_New());
    const py_ref capsule(PyCapsule_New(reinterpret_cast<void*>(&cy_call_func), call_func_signature, nullptr));
    if (!table || !capsule || PyDict_SetItemString(table.get(), "cy_call_func", capsule.get()) < 0 ||
        PyModule_AddObjectRef(module.get(), "__pyx_capi__", table.get()) < 0)
        return nullptr;
    return module.release();
}
