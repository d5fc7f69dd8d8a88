"""What several test files use: a recording observer, a reader of array objects, small data sets,
the wrapper types' native tables and handle slot as another extension module reaches them (the
test files import these from here), and the fixture copy_flags."""

import ctypes
import sys

import numpy as np
import pytest

# ---- observers ----


class Recorder:
    """An observer that records the events it is told of, "state" and "value", in order. With
    fail="state" (or "value") it raises ValueError("observer refused") on that event, after
    recording it."""

    def __init__(self, fail=None):
        self.calls = []
        self.fail = fail

    def on_state_changed(self):
        self._heard("state")

    def on_value_changed(self):
        self._heard("value")

    @property
    def states(self):
        return self.calls.count("state")

    def _heard(self, event):
        self.calls.append(event)
        if event == self.fail:
            raise ValueError("observer refused")


# ---- values and data sets ----


def values(array_object):
    """The elements of an array object, flattened, as a list."""
    return np.asarray(array_object).ravel().tolist()


def three_points(**keywords):
    """A data set of 3 points with intensities 4, 9, 16 (derived errors 2, 3, 4)."""
    from tavrel.core.data import data

    return data(np.array([0.0, 1.0, 2.0]), np.array([4.0, 9.0, 16.0]), **keywords)


def points(count, name="Data"):
    """A data set of `count` points."""
    from tavrel.core.data import data

    return data(np.arange(float(count)), np.arange(1.0, count + 1.0), name=name)


# ---- native tables and handles ----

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


def move_handle(source, target):
    """Takes the handle out of `source` and installs it in `target` with set_ptr of the target's
    type, which deletes the target's own handle: only `target` owns the handle then. Returns
    `target`."""
    wrapper_type = next(t for t in type(target).__mro__ if "__pyx_vtable__" in t.__dict__)
    set_ptr, _ = table_entries(wrapper_type)
    handle = handle_slot(source).value
    handle_slot(source).value = None
    set_ptr(target, handle)
    return target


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


# ---- what the module hands to the array module ----


@pytest.fixture
def copy_flags(monkeypatch):
    """The copy keyword of every call of the module's double_array and mask_array, in order, as
    ("double", flag) and ("mask", flag)."""
    import tavrel.core.data as module

    seen = []

    def spy(convert, kind):
        def wrapped(array, copy):
            seen.append((kind, copy))
            return convert(array, copy=copy)

        return wrapped

    monkeypatch.setattr(module, "double_array", spy(module.double_array, "double"))
    monkeypatch.setattr(module, "mask_array", spy(module.mask_array, "mask"))
    return seen
