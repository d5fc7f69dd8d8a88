"""The native tables of the module's wrapper types and the handle slot of their instances, as
another extension module reaches them."""

import ctypes
import sys

ctypes.pythonapi.PyCapsule_GetPointer.restype = ctypes.c_void_p
ctypes.pythonapi.PyCapsule_GetPointer.argtypes = [ctypes.py_object, ctypes.c_char_p]
ctypes.pythonapi.PyCapsule_GetName.restype = ctypes.c_char_p
ctypes.pythonapi.PyCapsule_GetName.argtypes = [ctypes.py_object]

SET_PTR = ctypes.PYFUNCTYPE(ctypes.py_object, ctypes.py_object, ctypes.c_void_p)
FROM_PTR = ctypes.PYFUNCTYPE(ctypes.py_object, ctypes.c_void_p)
# Object header, table pointer, handle pointer.
HANDLE_OFFSET = object.__basicsize__ + ctypes.sizeof(ctypes.c_void_p)


def table_entries(wrapper_type):
    """set_ptr and from_ptr of the type's table."""
    capsule = wrapper_type.__dict__["__pyx_vtable__"]
    table = ctypes.pythonapi.PyCapsule_GetPointer(capsule, None)
    entries = (ctypes.c_void_p * 2).from_address(table)
    return SET_PTR(entries[0]), FROM_PTR(entries[1])


def handle_slot(obj):
    return ctypes.c_void_p.from_address(id(obj) + HANDLE_OFFSET)


def check_from_ptr_takes_the_handle_over(wrapper_type, source, observer, check_wrapped):
    """Moves the handle out of `source` (with `observer` bound) into a new object made by the
    type's from_ptr; the new object owns it, and deleting it releases the implementation and with
    it the observer reference. `check_wrapped` looks at what the new object shows."""
    _, from_ptr = table_entries(wrapper_type)
    identity = source.get_hash_int()
    source.bind_python_object(observer)
    bound = sys.getrefcount(observer)
    # Take the handle out of the source object, so that only the new object owns it.
    handle = handle_slot(source).value
    handle_slot(source).value = None
    del source
    wrapped = from_ptr(handle)
    assert type(wrapped) is wrapper_type
    assert handle_slot(wrapped).value == handle
    assert wrapped.get_hash_int() == identity
    check_wrapped(wrapped)
    # The last handle goes with the object: the implementation and its observer reference go too.
    assert sys.getrefcount(observer) == bound
    del wrapped
    assert sys.getrefcount(observer) == bound - 1
