// tavrel.core.array: the wrapper types of the system's arrays (real, boolean and complex
// elements) and the functions that make them from NumPy arrays. The types export their
// elements through the buffer protocol, read-only, so np.asarray(obj) views them without a
// copy.
//
// Native table of each type, in this order:
//   0 set_ptr(object, array_t<T>*) -> None: installs the given heap array (takes ownership)
//   1 get_ptr(object) -> array_t<T>*: the heap array the object owns (still owned by it)
//   2 from_ptr(array_t<T>*) -> new object owning the given heap array, or null with the Python
//     error set (the array is then not taken)
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <complex>
#include <cstddef>
#include <cstring>
#include <memory>
#include <new>

#include "python_errors.hpp"
#include "python_wrapper.hpp"
#include "tavrel/core/data/array.hpp"
#include "tavrel/python/references.hpp"
#include "tavrel/python/wrapper_object.hpp"

namespace {

using tavrel::core::array_t;
using tavrel::python::check_status;
using tavrel::python::owned;
using tavrel::python::py_ref;
using namespace tavrel::framework;

template <class T>
struct element_traits;

template <>
struct element_traits<double> {
    static constexpr const char* format = "d";
    static constexpr const char* numpy_dtype = "float64";
};
template <>
struct element_traits<bool> {
    static constexpr const char* format = "?";
    static constexpr const char* numpy_dtype = "bool";
};
template <>
struct element_traits<std::complex<double>> {
    static constexpr const char* format = "Zd";
    static constexpr const char* numpy_dtype = "complex128";
};

template <class T>
struct array_vtable {
    PyObject* (*set_ptr)(PyObject*, array_t<T>*);
    array_t<T>* (*get_ptr)(PyObject*);
    PyObject* (*from_ptr)(array_t<T>*);
};

template <class T>
array_t<T>* get_ptr(PyObject* object) {
    return as_wrapper<array_t<T>>(object)->thisptr;
}

template <class T>
array_vtable<T> vtable{set_ptr<array_t<T>>, &get_ptr<T>, from_ptr<array_t<T>>};

// What one exported view owns: a copy of the array, which keeps the elements alive for the
// view's whole life even when the object is given another array meanwhile, and the view's
// shape and strides.
template <class T>
struct view_storage {
    array_t<T> elements;
    Py_ssize_t shape[2];
    Py_ssize_t strides[2];
};

// A view of an empty array still needs an address to point at.
template <class T>
T empty_element{};

// One row is shown as a one-dimensional array; so is an array whose header does not describe
// its elements (rows x cols differs from size, as an unchecked record may leave it), so that
// no view ever reaches past the elements.
template <class T>
int get_buffer(PyObject* object, Py_buffer* view, int flags) {
    view->obj = nullptr;
    if ((flags & PyBUF_WRITABLE) == PyBUF_WRITABLE) {
        PyErr_SetString(PyExc_BufferError, "array is read-only");
        return -1;
    }
    const array_t<T>& array = handle_of<array_t<T>>(object);
    const std::size_t size = array.size();
    std::size_t cells = 0;
    const bool two_dimensional =
        array.rows() != 1 && !__builtin_mul_overflow(array.rows(), array.cols(), &cells) && cells == size;
    if (two_dimensional && array.rows() > 1 && array.cols() > 1 &&
        (flags & PyBUF_F_CONTIGUOUS) == PyBUF_F_CONTIGUOUS) {
        PyErr_SetString(PyExc_BufferError, "array is not Fortran contiguous");
        return -1;
    }
    auto* storage = new (std::nothrow) view_storage<T>{array, {0, 0}, {0, 0}};
    if (storage == nullptr) {
        PyErr_NoMemory();
        return -1;
    }
    const auto item_size = static_cast<Py_ssize_t>(sizeof(T));
    if (two_dimensional) {
        storage->shape[0] = static_cast<Py_ssize_t>(array.rows());
        storage->shape[1] = static_cast<Py_ssize_t>(array.cols());
        storage->strides[0] = storage->shape[1] * item_size;
        storage->strides[1] = item_size;
    } else {
        storage->shape[0] = static_cast<Py_ssize_t>(size);
        storage->strides[0] = item_size;
    }
    T* elements = storage->elements.data();
    view->buf = elements != nullptr ? static_cast<void*>(elements) : static_cast<void*>(&empty_element<T>);
    view->obj = object;
    Py_INCREF(object);
    view->len = static_cast<Py_ssize_t>(size) * item_size;
    view->itemsize = item_size;
    view->readonly = 1;
    view->ndim = two_dimensional ? 2 : 1;
    view->format = (flags & PyBUF_FORMAT) == PyBUF_FORMAT ? const_cast<char*>(element_traits<T>::format) : nullptr;
    view->shape = (flags & PyBUF_ND) == PyBUF_ND ? storage->shape : nullptr;
    view->strides = (flags & PyBUF_STRIDES) == PyBUF_STRIDES ? storage->strides : nullptr;
    view->suboffsets = nullptr;
    view->internal = storage;
    return 0;
}

template <class T>
void release_buffer(PyObject*, Py_buffer* view) {
    delete static_cast<view_storage<T>*>(view->internal);
    view->internal = nullptr;
}

template <class T>
Py_ssize_t length(PyObject* object) {
    return static_cast<Py_ssize_t>(handle_of<array_t<T>>(object).size());
}

template <class T>
PyType_Slot slots[] = {
    {Py_tp_new, reinterpret_cast<void*>(&tavrel::python::wrapper_new<array_t<T>, &vtable<T>>)},
    {Py_tp_dealloc, reinterpret_cast<void*>(&wrapper_dealloc<array_t<T>>)},
    {Py_bf_getbuffer, reinterpret_cast<void*>(&get_buffer<T>)},
    {Py_bf_releasebuffer, reinterpret_cast<void*>(&release_buffer<T>)},
    {Py_sq_length, reinterpret_cast<void*>(&length<T>)},
    {0, nullptr},
};

constexpr int basic_size = static_cast<int>(tavrel::python::wrapper_size);
PyType_Spec double_spec{"tavrel.core.array.double_array_obj", basic_size, 0, Py_TPFLAGS_DEFAULT | Py_TPFLAGS_BASETYPE,
                        slots<double>};
PyType_Spec mask_spec{"tavrel.core.array.mask_array_obj", basic_size, 0, Py_TPFLAGS_DEFAULT | Py_TPFLAGS_BASETYPE,
                      slots<bool>};
PyType_Spec cplx_spec{"tavrel.core.array.cplx_array_obj", basic_size, 0, Py_TPFLAGS_DEFAULT | Py_TPFLAGS_BASETYPE,
                      slots<std::complex<double>>};

// Gives an exported or requested buffer back when the scope ends.
class buffer_view {
public:
    buffer_view(PyObject* exporter, int flags) { check_status(PyObject_GetBuffer(exporter, &m_view, flags)); }
    ~buffer_view() { PyBuffer_Release(&m_view); }
    buffer_view(const buffer_view&) = delete;
    buffer_view& operator=(const buffer_view&) = delete;
    const Py_buffer* operator->() const { return &m_view; }

private:
    Py_buffer m_view{};
};

// The elements of any array-like as a new heap array, always copied: an array's deleter has no
// room for a reference that would keep a NumPy array alive, so wrapping the caller's buffer
// could leave the system reading freed memory. One or two dimensions (rows x cols).
template <class T>
PyObject* make_array(PyObject* source) {
    return translated<PyObject*>(nullptr, [&]() -> PyObject* {
        const py_ref numpy = owned(PyImport_ImportModule("numpy"));
        const py_ref contiguous =
            owned(PyObject_CallMethod(numpy.get(), "ascontiguousarray", "Os", source, element_traits<T>::numpy_dtype));
        const buffer_view view(contiguous.get(), PyBUF_C_CONTIGUOUS | PyBUF_FORMAT);
        if (view->itemsize != static_cast<Py_ssize_t>(sizeof(T))) {
            PyErr_Format(PyExc_TypeError, "unexpected element size %zd of the converted array", view->itemsize);
            return nullptr;
        }
        if (view->ndim > 2) {
            PyErr_Format(PyExc_ValueError, "array must have one or two dimensions, got %d", view->ndim);
            return nullptr;
        }
        const std::size_t rows = view->ndim == 2 ? static_cast<std::size_t>(view->shape[0]) : 1;
        const std::size_t size = static_cast<std::size_t>(view->len / view->itemsize);
        auto array = std::make_unique<array_t<T>>(size);
        if (size != 0) std::memcpy(static_cast<void*>(array->data()), view->buf, size * sizeof(T));
        if (view->ndim == 2) array->reshape(rows, static_cast<std::size_t>(view->shape[1]));
        PyObject* const result = vtable<T>.from_ptr(array.get());
        if (result != nullptr) array.release();
        return result;
    });
}

template <class T>
PyObject* array_function(PyObject* args, PyObject* kwargs, const char* name) {
    static const char* keywords[] = {"array", "copy", nullptr};
    PyObject* source = nullptr;
    int copy = 0;
    char format[32];
    PyOS_snprintf(format, sizeof format, "O|p:%s", name);
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, format, const_cast<char**>(keywords), &source, &copy))
        return nullptr;
    return make_array<T>(source);
}

PyObject* double_array(PyObject*, PyObject* args, PyObject* kwargs) {
    return array_function<double>(args, kwargs, "double_array");
}
PyObject* mask_array(PyObject*, PyObject* args, PyObject* kwargs) {
    return array_function<bool>(args, kwargs, "mask_array");
}
PyMethodDef methods[] = {
    {"double_array", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(&double_array)),
     METH_VARARGS | METH_KEYWORDS,
     "double_array(array, copy=False) -> double_array_obj\n\nA real array with the elements of `array` (one or two "
     "dimensions). The elements are always copied, whatever `copy` says."},
    {"mask_array", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(&mask_array)),
     METH_VARARGS | METH_KEYWORDS,
     "mask_array(array, copy=False) -> mask_array_obj\n\nA boolean array with the elements of `array` (one or two "
     "dimensions). The elements are always copied, whatever `copy` says."},
    {nullptr, nullptr, 0, nullptr},
};

PyModuleDef module_definition = {
    PyModuleDef_HEAD_INIT,
    "tavrel.core.array",
    "Array objects of the framework: real, boolean and complex arrays, readable as NumPy arrays.",
    -1,
    methods,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
};

}  // namespace

PyMODINIT_FUNC PyInit_array() {
    py_ref module(PyModule_Create(&module_definition));
    if (!module) return nullptr;
    return translated<PyObject*>(nullptr, [&module] {
        add_wrapper_type<array_t<double>>(module.get(), double_spec, &vtable<double>);
        add_wrapper_type<array_t<bool>>(module.get(), mask_spec, &vtable<bool>);
        add_wrapper_type<array_t<std::complex<double>>>(module.get(), cplx_spec, &vtable<std::complex<double>>);
        return module.release();
    });
}
