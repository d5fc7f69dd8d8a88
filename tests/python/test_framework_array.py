"""The array module: array objects, their NumPy views, and double_array / mask_array."""
import ctypes
import gc
import sys

import numpy as np
import pytest

from tavrel.core import array

ARRAY_TYPES = [array.double_array_obj, array.mask_array_obj, array.cplx_array_obj]
POINTER = ctypes.sizeof(ctypes.c_void_p)
PyBUF_WRITABLE = 0x0001
PyBUF_F_CONTIGUOUS = 0x0040 | 0x0018  # with PyBUF_STRIDES


def request_buffer(exporter, flags):
    """Asks for a buffer with flags that Python code cannot pass, and gives it back."""
    view = (ctypes.c_byte * 256)()
    get_buffer = ctypes.pythonapi.PyObject_GetBuffer
    get_buffer.argtypes = [ctypes.py_object, ctypes.c_void_p, ctypes.c_int]
    release = ctypes.pythonapi.PyBuffer_Release
    release.argtypes = [ctypes.c_void_p]
    get_buffer(exporter, ctypes.addressof(view), flags)
    release(ctypes.addressof(view))


@pytest.mark.parametrize("array_type", ARRAY_TYPES, ids=lambda t: t.__name__)
def test_three_part_layout_and_unnamed_table(array_type):
    # object header (reference count, type), table pointer, handle pointer: nothing else
    assert array_type.__basicsize__ == 4 * POINTER
    assert array_type.__itemsize__ == 0
    capsule = array_type.__dict__["__pyx_vtable__"]
    assert repr(capsule).startswith("<capsule object NULL at")
    # no instance dictionary or weak references that would grow the layout
    with pytest.raises(AttributeError):
        array_type().anything = 1


@pytest.mark.parametrize(
    "function, source, dtype",
    [
        (array.double_array, [0.5, 1.5, 2.5], np.float64),
        (array.double_array, np.arange(6.0).reshape(2, 3), np.float64),
        (array.double_array, np.arange(6).reshape(3, 2), np.float64),  # integers converted
        (array.double_array, np.arange(12.0)[::2], np.float64),  # not contiguous
        (array.mask_array, [True, False, True], np.bool_),
        (array.mask_array, np.array([[True], [False]]), np.bool_),
    ],
    ids=["list", "two-dimensional", "integers", "strided", "mask-list", "mask-column"],
)
@pytest.mark.parametrize("copy", [False, True])
def test_conversion_keeps_elements_and_shape(function, source, dtype, copy):
    result = function(source, copy=copy)
    expected = np.asarray(source, dtype=dtype)
    view = np.asarray(result)
    assert view.dtype == dtype
    assert len(result) == expected.size
    if expected.ndim == 2 and expected.shape[0] != 1:
        assert view.shape == expected.shape
    else:
        assert view.shape == (expected.size,)
    np.testing.assert_array_equal(view.reshape(expected.shape), expected)


@pytest.mark.parametrize("copy", [False, True])
def test_conversion_always_copies(copy):
    # the system's arrays cannot keep a NumPy array alive, so they never wrap its buffer
    source = np.array([1.0, 2.0, 3.0])
    result = array.double_array(source, copy=copy)
    source[0] = 99.0
    assert np.asarray(result)[0] == 1.0
    assert not np.shares_memory(np.asarray(result), source)


def test_conversion_result_types():
    assert type(array.double_array([1.0])) is array.double_array_obj
    assert type(array.mask_array([True])) is array.mask_array_obj


@pytest.mark.parametrize(
    "source, error",
    [(np.zeros((2, 2, 2)), ValueError), ([[1.0, 2.0], [3.0]], ValueError), ("text", ValueError)],
    ids=["three-dimensional", "ragged", "text"],
)
def test_conversion_errors(source, error):
    with pytest.raises(error):
        array.double_array(source)


def test_empty_arrays_give_empty_views():
    for made in (array.double_array([]), array.double_array_obj(), array.mask_array_obj()):
        assert len(made) == 0
        assert np.asarray(made).size == 0


def test_views_share_the_buffer_and_are_read_only():
    made = array.double_array(np.arange(4.0))
    first, second = np.asarray(made), np.asarray(made)
    assert np.shares_memory(first, second)
    assert not first.flags.writeable
    with pytest.raises(ValueError):
        first[0] = 1.0
    with pytest.raises(BufferError):
        request_buffer(made, PyBUF_WRITABLE)
    assert memoryview(made).readonly


def test_view_keeps_the_elements_alive_and_releases_its_reference():
    made = array.double_array([1.0, 2.0, 3.0])
    base = sys.getrefcount(made)
    view = np.asarray(made)
    assert sys.getrefcount(made) == base + 1
    del made
    gc.collect()
    np.testing.assert_array_equal(view, [1.0, 2.0, 3.0])
    holder = memoryview(view)
    del view
    assert holder.tolist() == [1.0, 2.0, 3.0]


def test_view_of_a_released_object_drops_its_reference():
    made = array.mask_array([True, False])
    base = sys.getrefcount(made)
    with memoryview(made) as view:
        assert view.format == "?"
        assert view.tolist() == [True, False]
    assert sys.getrefcount(made) == base


def test_fortran_contiguous_views_of_a_matrix_are_refused():
    with pytest.raises(BufferError):
        request_buffer(array.double_array(np.ones((2, 3))), PyBUF_F_CONTIGUOUS)
    request_buffer(array.double_array(np.ones((1, 3))), PyBUF_F_CONTIGUOUS)  # one row is both


def test_subclasses_share_the_layout():
    class Sub(array.double_array_obj):
        pass

    made = Sub()
    assert len(made) == 0
    assert np.asarray(made).size == 0
