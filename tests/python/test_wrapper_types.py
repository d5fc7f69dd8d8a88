"""What data_obj and datastack_obj do alike: an object without implementation, the native table
and the handle each object owns, observers, the name, the representation and pickling. Every
test runs for both types."""

import copy
import ctypes
import pickle
import sys
from dataclasses import dataclass
from typing import Callable

import pytest

import tavrel.core.data as module
from conftest import (
    HANDLE_OFFSET,
    Recorder,
    check_from_ptr_takes_the_handle_over,
    handle_slot,
    move_handle,
    points,
    table_entries,
    three_points,
    values,
)
from tavrel.core.data import data_obj, datastack, datastack_obj
from tavrel.utils.widgets.data import DataConfig

EMPTY = "Implementation is empty"


@dataclass
class Kind:
    """One wrapper type and what its tests need of it."""

    type: type
    make: Callable  # a new object with an implementation of `length`
    length: int
    contents: Callable  # what the object holds, read through its handle
    change: Callable  # one state change of the object
    changed: Callable  # whether that change is in place


def rename(obj):
    obj.name = "renamed"


KINDS = [
    pytest.param(
        Kind(data_obj, three_points, 3, lambda d: values(d.ini_intensities), rename, lambda d: d.name == "renamed"),
        id="data_obj",
    ),
    pytest.param(
        Kind(datastack_obj, lambda: datastack([points(1), points(2)]), 2,
             lambda s: [len(s.data(i)) for i in range(len(s))], lambda s: s.add(points(2)), lambda s: len(s) == 3),
        id="datastack_obj",
    ),
]


@pytest.fixture(params=KINDS)
def kind(request):
    return request.param


# ---- an object without implementation ----


def test_calling_the_type_gives_an_object_without_implementation(kind):
    empty = kind.type(1, 2, keyword=3)
    assert empty.name == ""
    assert empty.parameters == []
    assert empty.settings == []
    empty.name = "ignored"
    assert empty.name == ""


def data_param(operation, name):
    return pytest.param(data_obj, operation, id=f"data_obj-{name}")


def stack_param(operation, name):
    return pytest.param(datastack_obj, operation, id=f"datastack_obj-{name}")


@pytest.mark.parametrize(
    "wrapper_type, operation",
    [
        data_param(lambda d: len(d), "len"),
        data_param(lambda d: d.coordinates, "coordinates"),
        data_param(lambda d: d.intensities, "intensities"),
        data_param(lambda d: d.errors, "errors"),
        data_param(lambda d: d.mask, "mask"),
        data_param(lambda d: d.ini_coordinates, "ini_coordinates"),
        data_param(lambda d: d.ini_intensities, "ini_intensities"),
        data_param(lambda d: d.ini_errors, "ini_errors"),
        data_param(lambda d: d.num_of_variables, "num_of_variables"),
        data_param(lambda d: d.last_error, "last_error"),
        data_param(lambda d: d.set_mask([True]), "set_mask"),
        data_param(lambda d: d.reset_mask(), "reset_mask"),
        data_param(lambda d: d.bind_python_object(), "bind_python_object"),
        data_param(lambda d: d.unbind_python_object(), "unbind_python_object"),
        stack_param(lambda s: len(s), "len"),
        stack_param(lambda s: s.data_length, "data_length"),
        stack_param(lambda s: s.data(0), "data"),
        stack_param(lambda s: s.add(points(1)), "add"),
        stack_param(lambda s: s.set(0, points(1)), "set"),
        stack_param(lambda s: s.erase(0), "erase"),
        stack_param(lambda s: s.erase_all(), "erase_all"),
        stack_param(lambda s: s.bind_python_object(), "bind_python_object"),
        stack_param(lambda s: s.unbind_python_object(), "unbind_python_object"),
        stack_param(lambda s: s.show(DataConfig()), "show"),
    ],
)
def test_operations_without_implementation_raise_in_order(wrapper_type, operation):
    with pytest.raises(RuntimeError) as raised:
        operation(wrapper_type())
    assert str(raised.value) == EMPTY


def test_identity_without_implementation_raises_the_empty_implementation_error(kind):
    with pytest.raises(RuntimeError, match="attempt to call method of class with empty implementation$"):
        kind.type().get_hash_int()


def test_subclass_instances_own_a_handle_before_their_own_init(kind):
    class Named(kind.type):
        def __init__(self, label):
            self.label = label
            assert self.name == ""

    named = Named("x")
    assert named.label == "x"
    with pytest.raises(RuntimeError, match=EMPTY):
        len(named)


# ---- native table and the handle an object owns ----


def test_table_is_an_unnamed_capsule_with_the_three_part_layout(kind):
    capsule = kind.type.__dict__["__pyx_vtable__"]
    assert type(capsule).__name__ == "PyCapsule"
    assert ctypes.pythonapi.PyCapsule_GetName(capsule) is None
    assert kind.type.__basicsize__ == HANDLE_OFFSET + ctypes.sizeof(ctypes.c_void_p)


def test_from_ptr_wraps_the_given_handle_which_the_new_object_deletes_once(kind):
    def check(wrapped):
        assert len(wrapped) == kind.length

    check_from_ptr_takes_the_handle_over(kind.type, kind.make(), Recorder(), check)


def test_set_ptr_replaces_the_handle_and_ignores_the_one_already_owned(kind):
    set_ptr, _ = table_entries(kind.type)
    target = kind.type()
    source = kind.make()
    identity, contents = source.get_hash_int(), kind.contents(source)
    handle = handle_slot(source).value
    handle_slot(source).value = None
    assert set_ptr(target, handle) is None
    assert handle_slot(target).value == handle
    assert len(target) == kind.length
    # Given its own handle again, the object keeps it (deleting it first would free what it holds).
    assert set_ptr(target, handle) is None
    assert handle_slot(target).value == handle
    assert (target.get_hash_int(), kind.contents(target)) == (identity, contents)


def test_identity_is_stable_and_differs_between_objects(kind):
    first, other = kind.make(), kind.make()
    assert first.get_hash_int() == first.get_hash_int() > 0
    assert first.get_hash_int() != other.get_hash_int()
    # The object that takes over a handle shows that implementation's identity.
    identity = other.get_hash_int()
    assert move_handle(other, kind.type()).get_hash_int() == identity


# ---- observers ----


def test_the_default_hooks_do_nothing(kind):
    obj = kind.make()
    assert obj.on_state_changed() is None
    assert obj.on_value_changed() is None


def test_binding_without_observer_makes_the_object_its_own_observer(kind):
    class Counting(kind.type):
        def __init__(self):
            self.states = 0

        def on_state_changed(self):
            self.states += 1

    counting = move_handle(kind.make(), Counting())
    assert len(counting) == kind.length
    counting.bind_python_object()
    kind.change(counting)
    assert counting.states == 1
    counting.unbind_python_object()
    kind.change(counting)
    assert counting.states == 1


def test_binding_holds_one_reference_and_unbinding_or_deleting_releases_it(kind):
    obj = kind.make()
    observer = Recorder()
    before = sys.getrefcount(observer)
    obj.bind_python_object(observer)
    obj.bind_python_object(observer)
    assert sys.getrefcount(observer) == before + 1
    obj.unbind_python_object()
    assert sys.getrefcount(observer) == before
    obj.bind_python_object(observer)
    del obj
    assert sys.getrefcount(observer) == before


def test_the_observers_own_exception_leaves_the_call_after_the_change(kind):
    obj = kind.make()
    obj.bind_python_object(Recorder(fail="state"))
    with pytest.raises(ValueError, match="^observer refused$"):
        kind.change(obj)
    obj.unbind_python_object()
    assert kind.changed(obj)


# ---- name, representation, pickling ----


@pytest.mark.parametrize(
    "value, message",
    [
        (b"x", "Argument 'val' has incorrect type (expected str, got bytes)"),
        (None, "Argument 'val' has incorrect type (expected str, got NoneType)"),
        (5, "Argument 'val' has incorrect type (expected str, got int)"),
    ],
)
def test_name_takes_only_an_exact_str(kind, value, message):
    obj = kind.make()
    obj.name = "kept"
    with pytest.raises(TypeError) as raised:
        obj.name = value
    assert str(raised.value) == message
    assert obj.name == "kept"


def test_deleting_the_name_is_not_implemented(kind):
    with pytest.raises(NotImplementedError, match="^__del__$"):
        del kind.make().name


def test_repr_is_the_current_repr_object(kind, monkeypatch):
    monkeypatch.setattr(module, "_repr_object", lambda obj: f"shown {len(obj)}")
    assert repr(kind.make()) == f"shown {kind.length}"


@pytest.mark.parametrize(
    "action",
    [
        pytest.param(lambda obj: pickle.dumps(obj), id="pickle"),
        pytest.param(lambda obj: copy.copy(obj), id="copy"),
        pytest.param(lambda obj: copy.deepcopy(obj), id="deepcopy"),
        pytest.param(lambda obj: obj.__reduce__(), id="reduce"),
        pytest.param(lambda obj: obj.__setstate__({}), id="setstate"),
    ],
)
def test_pickling_is_refused(kind, action):
    with pytest.raises(TypeError, match="^no default __reduce__ due to non-trivial __cinit__$"):
        action(kind.make())
