"""The native tables of the module's wrapper types and the handle slot of their instances, as
another extension module reaches them."""

import ctypes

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
