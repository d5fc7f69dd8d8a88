"""data_obj: the Python object of one data set."""

import sys

import numpy as np
import pytest

import tavrel.core.array
import tavrel.core.data as module
from tavrel.core.data import data, data_obj
from tavrel.utils.widgets.data import DataConfig, DataLayout

EMPTY = "Implementation is empty"


def values(array_object):
    return np.asarray(array_object).ravel().tolist()


def three_points(**keywords):
    return data(np.array([0.0, 1.0, 2.0]), np.array([4.0, 9.0, 16.0]), **keywords)


@pytest.fixture
def restore_globals():
    saved = dict(vars(module))
    yield
    for name in ("encode", "decode", "_repr_object", "double_array", "mask_array"):
        setattr(module, name, saved[name])


# ---- an object without data set ----


def test_calling_the_type_gives_an_object_without_data_set():
    empty = data_obj(1, 2, keyword=3)
    assert empty.name == ""
    assert empty.parameters == []
    assert empty.settings == []
    empty.name = "ignored"
    assert empty.name == ""


@pytest.mark.parametrize(
    "operation",
    [
        pytest.param(lambda d: len(d), id="len"),
        pytest.param(lambda d: d.coordinates, id="coordinates"),
        pytest.param(lambda d: d.intensities, id="intensities"),
        pytest.param(lambda d: d.errors, id="errors"),
        pytest.param(lambda d: d.mask, id="mask"),
        pytest.param(lambda d: d.ini_coordinates, id="ini_coordinates"),
        pytest.param(lambda d: d.ini_intensities, id="ini_intensities"),
        pytest.param(lambda d: d.ini_errors, id="ini_errors"),
        pytest.param(lambda d: d.num_of_variables, id="num_of_variables"),
        pytest.param(lambda d: d.last_error, id="last_error"),
        pytest.param(lambda d: d.set_mask([True]), id="set_mask"),
        pytest.param(lambda d: d.reset_mask(), id="reset_mask"),
        pytest.param(lambda d: d.bind_python_object(), id="bind_python_object"),
        pytest.param(lambda d: d.unbind_python_object(), id="unbind_python_object"),
    ],
)
def test_operations_without_data_set_raise_in_order(operation):
    with pytest.raises(RuntimeError) as raised:
        operation(data_obj())
    assert str(raised.value) == EMPTY


def test_identity_without_data_set_raises_the_empty_implementation_error():
    with pytest.raises(RuntimeError, match="attempt to call method of class with empty implementation$"):
        data_obj().get_hash_int()


# ---- reading ----


def test_properties_of_a_small_data_set():
    d = three_points(name="scan", notes="first")
    assert len(d) == 3
    assert d.num_of_variables == 1
    assert values(d.coordinates) == [0.0, 1.0, 2.0]
    assert values(d.intensities) == [4.0, 9.0, 16.0]
    assert values(d.errors) == [2.0, 3.0, 4.0]
    assert values(d.mask) == [True, True, True]
    assert values(d.ini_coordinates) == [0.0, 1.0, 2.0]
    assert values(d.ini_intensities) == [4.0, 9.0, 16.0]
    assert values(d.ini_errors) == []
    assert d.last_error == ""
    assert d.name == "scan"
    assert isinstance(d.coordinates, tavrel.core.array.double_array_obj)
    assert isinstance(d.mask, tavrel.core.array.mask_array_obj)


def test_each_read_is_a_new_object_over_the_same_buffer_until_a_rebuild():
    d = three_points()
    first, second = d.coordinates, d.coordinates
    assert first is not second
    assert np.asarray(first).ctypes.data == np.asarray(second).ctypes.data
    d.set_mask([True, False, True])
    # The rebuild installs new working arrays; the object read before keeps the old ones.
    assert values(first) == [0.0, 1.0, 2.0]
    assert values(d.coordinates) == [0.0, 2.0]


def test_settings_are_name_and_notes_shared_with_the_data_set():
    d = three_points(name="scan", notes="first")
    settings = d.settings
    assert [type(s).__name__ for s in settings] == ["setting_obj", "setting_obj"]
    assert [(s.label, s.value) for s in settings] == [("Name", "scan"), ("Notes", "first")]
    assert d.settings[0] is not settings[0]
    observer = Recorder()
    d.bind_python_object(observer)
    # The wrapper shares the setting: a change through it is the data set's change.
    settings[0].value = "renamed"
    assert d.name == "renamed"
    assert observer.calls.count("state") == 1
    d.unbind_python_object()


def test_parameters_of_a_data_set_without_children_are_empty():
    assert three_points().parameters == []


# ---- mask ----


def test_mask_hides_points_and_reset_brings_them_back():
    d = three_points()
    assert d.set_mask([True, False, True]) is None
    assert len(d) == 2
    assert values(d.intensities) == [4.0, 16.0]
    assert values(d.mask) == [True, False, True]
    assert d.reset_mask() is None
    assert len(d) == 3


def test_a_mask_of_another_length_is_refused_and_changes_nothing():
    d = three_points()
    d.set_mask([True, False, True])
    with pytest.raises(RuntimeError) as raised:
        d.set_mask([True, False])
    assert str(raised.value) == "Size mismatch for input and output arrays"
    assert len(d) == 2


def test_set_mask_passes_its_copy_flag_to_the_current_mask_array(restore_globals):
    seen = []
    original = module.mask_array

    def spy(mask, copy):
        seen.append(copy)
        return original(mask, copy=copy)

    module.mask_array = spy
    d = three_points()
    d.set_mask([True, True, False])
    d.set_mask([True, True, False], copy=1)
    d.set_mask([True, True, False], None)
    assert seen == [False, True, False]


def test_a_mask_array_result_of_another_type_is_refused(restore_globals):
    module.mask_array = lambda mask, copy: 5
    with pytest.raises(TypeError) as raised:
        three_points().set_mask([True, True, True])
    assert str(raised.value) == "Cannot convert int to tavrel.core.array.mask_array_obj"


# ---- name ----


def test_name_goes_through_the_current_encode_and_decode(restore_globals):
    d = three_points()
    module.encode = lambda text: text.upper().encode()
    d.name = "scan"
    module.encode = tavrel.core.common.encode
    assert d.name == "SCAN"
    module.decode = lambda raw: "<" + raw.decode() + ">"
    assert d.name == "<SCAN>"


def test_an_encode_that_returns_no_bytes_fails_the_call(restore_globals):
    module.encode = lambda text: text
    with pytest.raises(TypeError, match="expected bytes, str found"):
        three_points().name = "x"


@pytest.mark.parametrize(
    "value, message",
    [
        (b"scan", "Argument 'val' has incorrect type (expected str, got bytes)"),
        (None, "Argument 'val' has incorrect type (expected str, got NoneType)"),
        (5, "Argument 'val' has incorrect type (expected str, got int)"),
    ],
)
def test_name_takes_only_an_exact_str(value, message):
    d = three_points(name="kept")
    with pytest.raises(TypeError) as raised:
        d.name = value
    assert str(raised.value) == message
    assert d.name == "kept"


def test_deleting_the_name_is_not_implemented():
    with pytest.raises(NotImplementedError, match="^__del__$"):
        del three_points().name


# ---- representation ----


def test_repr_is_the_current_repr_object(restore_globals):
    d = three_points()
    module._repr_object = lambda obj: "shown " + str(len(obj))
    assert repr(d) == "shown 3"


# ---- observers ----


class Counting(data_obj):
    def __init__(self):
        self.states = 0
        self.values = 0

    def on_state_changed(self):
        self.states += 1

    def on_value_changed(self):
        self.values += 1


class Recorder:
    def __init__(self):
        self.calls = []

    def on_state_changed(self):
        self.calls.append("state")

    def on_value_changed(self):
        self.calls.append("value")


class Failing:
    def on_state_changed(self):
        raise ValueError("observer refused")

    def on_value_changed(self):
        pass


def counting_wrapper_of(source):
    """A subclass instance that shares the data set of source, through the native table."""
    import ctypes

    offset = object.__basicsize__ + ctypes.sizeof(ctypes.c_void_p)
    wrapper = Counting()
    slot = ctypes.c_void_p.from_address(id(source) + offset)
    target = ctypes.c_void_p.from_address(id(wrapper) + offset)
    # Swap the handles: each object still owns exactly one.
    slot.value, target.value = target.value, slot.value
    return wrapper


def test_the_default_hooks_do_nothing():
    d = three_points()
    assert d.on_state_changed() is None
    assert d.on_value_changed() is None


def test_a_bound_observer_is_told_of_every_state_change():
    d = three_points()
    observer = Recorder()
    d.bind_python_object(observer)
    d.name = "renamed"
    d.set_mask([True, False, True])
    assert observer.calls.count("state") == 2
    d.unbind_python_object()
    d.name = "again"
    assert observer.calls.count("state") == 2


def test_binding_without_observer_makes_the_object_its_own_observer():
    d = counting_wrapper_of(three_points())
    assert len(d) == 3
    d.bind_python_object()
    d.name = "renamed"
    assert d.states == 1
    d.unbind_python_object()


def test_the_observers_own_exception_reaches_the_caller():
    d = three_points()
    d.bind_python_object(Failing())
    with pytest.raises(ValueError, match="observer refused"):
        d.name = "renamed"
    d.unbind_python_object()


def test_binding_holds_one_reference_and_unbinding_releases_it():
    d = three_points()
    observer = Recorder()
    before = sys.getrefcount(observer)
    d.bind_python_object(observer)
    d.bind_python_object(observer)
    assert sys.getrefcount(observer) == before + 1
    d.unbind_python_object()
    assert sys.getrefcount(observer) == before
    d.bind_python_object(observer)
    del d
    assert sys.getrefcount(observer) == before


def test_reads_and_calls_leave_reference_counts_unchanged():
    d = three_points()
    mask = [True, False, True]
    name = "some name"
    counts = sys.getrefcount(d), sys.getrefcount(mask), sys.getrefcount(name)
    for _ in range(100):
        d.coordinates, d.mask, d.errors, d.settings, d.parameters, d.name, len(d), repr(d)
        d.set_mask(mask)
        d.name = name
        d.get_hash_int()
        with pytest.raises(RuntimeError):
            d.set_mask([True])
    assert (sys.getrefcount(d), sys.getrefcount(mask), sys.getrefcount(name)) == counts


# ---- show ----


def test_show_hands_the_object_config_and_keywords_to_the_layout():
    d = three_points()
    shown = d.show(width=3)
    assert isinstance(shown, DataLayout)
    assert shown.data is d
    assert shown.config is None
    assert shown.options == {"width": 3}
    config = DataConfig(colour="red")
    assert d.show(config).config is config


def test_show_refuses_a_config_of_another_type():
    with pytest.raises(TypeError) as raised:
        three_points().show(config=5)
    assert str(raised.value) == "config must be a DataConfig instance"


# ---- identity and subclassing ----


def test_identity_is_stable_and_differs_between_data_sets():
    d = three_points()
    other = three_points()
    assert d.get_hash_int() == d.get_hash_int() > 0
    assert d.get_hash_int() != other.get_hash_int()
    # The wrapper that takes over a handle shows that data set's identity.
    identity = other.get_hash_int()
    assert counting_wrapper_of(other).get_hash_int() == identity


def test_subclass_instances_own_a_handle_before_their_own_init():
    class Named(data_obj):
        def __init__(self, label):
            self.label = label
            assert self.name == ""

    named = Named("x")
    assert named.label == "x"
    with pytest.raises(RuntimeError, match=EMPTY):
        len(named)
