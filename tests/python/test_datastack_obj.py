"""datastack_obj, the Python object of one data stack, and the module function datastack (what
the type shares with data_obj is tested in test_wrapper_types.py)."""

import ctypes
import gc
import inspect
import sys
import traceback

import pytest

from conftest import Recorder, points
from tavrel.core.data import data_obj, datastack, datastack_obj
from tavrel.utils.widgets.base import LayoutConfig
from tavrel.utils.widgets.data import DataConfig, DataStackLayout

EMPTY_DATA = "datastack: empty data is not allowed"


def range_check(index, size):
    return f"vector::_M_range_check: __n (which is {index}) >= this->size() (which is {size})"



# ---- the module function ----


def test_without_arguments_an_empty_stack_named_data_stack():
    stack = datastack()
    assert type(stack) is datastack_obj
    assert (len(stack), stack.data_length, stack.name) == (0, 0, "Data Stack")
    assert [(s.label, s.value) for s in stack.settings] == [("Name", "Data Stack"), ("Notes", "")]
    assert stack.parameters == []


class DataList(list):
    pass


class DataTuple(tuple):
    pass


@pytest.mark.parametrize(
    "wrap",
    [
        pytest.param(lambda d: d, id="data_obj"),
        pytest.param(lambda d: [d], id="list"),
        pytest.param(lambda d: (d,), id="tuple"),
        pytest.param(lambda d: DataList([d]), id="list subclass"),
        pytest.param(lambda d: DataTuple([d]), id="tuple subclass"),
    ],
)
def test_a_data_object_or_a_sequence_of_one_gives_a_stack_sharing_it(wrap):
    d = points(3)
    stack = datastack(wrap(d), "both", "notes")
    assert (len(stack), stack.name, stack.settings[1].value) == (1, "both", "notes")
    assert stack.data(0).get_hash_int() == d.get_hash_int()


@pytest.mark.parametrize(
    "argument, message",
    [
        (5, "Unsupported type of `data` argument, expected data_obj or list of data_obj"),
        ({}, "Unsupported type of `data` argument, expected data_obj or list of data_obj"),
        (iter([]), "Unsupported type of `data` argument, expected data_obj or list of data_obj"),
        ([5], "Cannot convert int to tavrel.core.data.data_obj"),
        ([None], "Cannot convert NoneType to tavrel.core.data.data_obj"),
    ],
)
def test_unsupported_data_is_refused(argument, message):
    with pytest.raises(TypeError) as raised:
        datastack(argument)
    assert str(raised.value) == message


def test_names_are_checked_before_the_data():
    with pytest.raises(TypeError, match=r"^Argument 'name' has incorrect type \(expected str, got NoneType\)$"):
        datastack(5, name=None)
    with pytest.raises(TypeError, match=r"^Argument 'notes' has incorrect type \(expected str, got bytes\)$"):
        datastack([points(1)], notes=b"")


def forget_cached_attributes():
    ctypes.pythonapi.PyType_Modified(ctypes.py_object(datastack_obj))


@pytest.fixture
def stack_type_cache():
    """The interpreter caches attribute lookups per type: a change made to the type's own
    dictionary behind its back is seen only once the cache is dropped, also after the change is
    undone (this fixture's teardown runs after monkeypatch's)."""
    yield
    forget_cached_attributes()


@pytest.fixture
def recorded_add(stack_type_cache, monkeypatch):
    """datastack_obj.add replaced in the type's own dictionary by a recording wrapper."""
    type_dict = gc.get_referents(datastack_obj.__dict__)[0]
    original = type_dict["add"]
    added = []

    def add(self, obj):
        added.append(obj)
        return original(self, obj)

    monkeypatch.setitem(type_dict, "add", add)
    forget_cached_attributes()
    return added


def test_elements_are_added_through_the_method_found_at_call_time(recorded_add):
    first, second = points(1), points(2)
    stack = datastack([first, second])
    assert recorded_add == [first, second]
    assert stack.data_length == 3


def test_elements_before_a_wrong_one_were_added_when_the_call_fails(recorded_add):
    first = points(1)
    with pytest.raises(TypeError, match="^Cannot convert int to tavrel.core.data.data_obj$"):
        datastack([first, 5, points(2)])
    assert recorded_add == [first]


def test_an_empty_data_object_fails_in_add_with_its_own_traceback_entry():
    with pytest.raises(RuntimeError) as raised:
        datastack([points(1), data_obj()])
    assert str(raised.value) == EMPTY_DATA
    names = [entry.name for entry in traceback.extract_tb(raised.value.__traceback__)]
    assert names[-2:] == ["tavrel.core.data.datastack", "tavrel.core.data.datastack_obj.add"]


def test_defaults_annotations_and_signatures():
    assert datastack.__defaults__ == (None, "Data Stack", "")
    assert datastack.__annotations__ == {
        "data": "Optional[Union[data_obj, List[data_obj]]]",
        "name": "str",
        "notes": "str",
        "return": "datastack_obj",
    }
    assert str(inspect.signature(datastack_obj.set)) == "(self, idx: 'int', obj: 'data_obj')"
    assert str(inspect.signature(datastack_obj.show)) == (
        "(self, data_configs: 'Optional[Any]' = None, config: 'Optional[Any]' = None, **kwargs)"
    )
    assert datastack_obj.bind_python_object.__defaults__ == (None,)


# ---- members ----


def test_data_length_sums_the_unmasked_points_of_the_members():
    three, four = points(3), points(4)
    stack = datastack([three, four])
    assert (len(stack), stack.data_length) == (2, 7)
    three.set_mask([True, False, True])
    assert stack.data_length == 6
    stack.data(1).set_mask([False, False, False, True])
    assert (len(four), stack.data_length) == (1, 3)


def test_data_returns_a_new_object_sharing_the_member():
    d = points(3)
    stack = datastack(d)
    first, again = stack.data(0), stack.data(0)
    assert type(first) is data_obj
    assert first is not again
    assert first.get_hash_int() == again.get_hash_int() == d.get_hash_int()
    first.name = "renamed"
    assert d.name == "renamed"


@pytest.mark.parametrize(
    "call, error, message",
    [
        (lambda s: s.data(2), IndexError, range_check(2, 2)),
        (lambda s: s.data(-1), OverflowError, "can't convert negative value to size_t"),
        (lambda s: s.data(2**31), OverflowError, "value too large to convert to int"),
        (lambda s: s.data("0"), TypeError, "Argument 'idx' has incorrect type (expected int, got str)"),
        (lambda s: s.erase(5), IndexError, range_check(5, 2)),
        (lambda s: s.erase(-1), OverflowError, "can't convert negative value to size_t"),
        (lambda s: s.set(5, points(1)), IndexError, range_check(5, 2)),
        (lambda s: s.set(-1, points(1)), OverflowError, "can't convert negative value to size_t"),
        # The empty-data check comes before the index check.
        (lambda s: s.set(5, data_obj()), RuntimeError, EMPTY_DATA),
        (lambda s: s.set(0, None), TypeError,
         "Argument 'obj' has incorrect type (expected tavrel.core.data.data_obj, got NoneType)"),
        (lambda s: s.add(None), TypeError,
         "Argument 'obj' has incorrect type (expected tavrel.core.data.data_obj, got NoneType)"),
        (lambda s: s.add(datastack()), TypeError,
         "Argument 'obj' has incorrect type (expected tavrel.core.data.data_obj, got tavrel.core.data.datastack_obj)"),
        (lambda s: s.add(data_obj()), RuntimeError, EMPTY_DATA),
        (lambda s: s.data(), TypeError, "data() takes exactly 1 positional argument (0 given)"),
        (lambda s: s.set(0), TypeError, "set() takes exactly 2 positional arguments (1 given)"),
        (lambda s: s.erase_all(0), TypeError, "erase_all() takes exactly 0 positional arguments (1 given)"),
    ],
)
def test_refused_calls_change_nothing(call, error, message):
    first, second = points(3), points(4)
    stack = datastack([first, second])
    with pytest.raises(error) as raised:
        call(stack)
    assert str(raised.value) == message
    assert [stack.data(i).get_hash_int() for i in range(len(stack))] == [first.get_hash_int(), second.get_hash_int()]


def test_an_empty_stack_reports_the_range_check_with_zero_size():
    with pytest.raises(IndexError) as raised:
        datastack().data(0)
    assert str(raised.value) == range_check(0, 0)


def test_index_numbers_are_truncated_like_ints():
    stack = datastack([points(1), points(2), points(3)])
    assert len(stack.data(2.9)) == 3
    stack.erase(True)
    assert [len(stack.data(i)) for i in range(len(stack))] == [1, 3]


def test_set_replaces_and_erase_moves_later_members_down():
    a, b, c, d = points(1), points(2), points(3), points(4)
    stack = datastack([a, b, c])
    stack.set(1, d)
    assert [stack.data(i).get_hash_int() for i in range(3)] == [h.get_hash_int() for h in (a, d, c)]
    stack.erase(0)
    assert [stack.data(i).get_hash_int() for i in range(2)] == [h.get_hash_int() for h in (d, c)]
    assert stack.data_length == 7
    stack.erase_all()
    assert (len(stack), stack.data_length) == (0, 0)


# ---- observers ----


def test_every_change_of_the_list_and_of_a_member_reaches_the_observer():
    a, b = points(2), points(3)
    stack = datastack(a)
    observer = Recorder()
    stack.bind_python_object(observer)
    stack.add(b)
    b.name = "renamed"
    a.set_mask([True, False])
    stack.set(0, points(1))
    stack.erase(0)
    stack.erase_all()
    stack.name = "stack renamed"
    assert observer.calls.count("state") == 7


def test_members_that_left_the_stack_are_no_longer_heard():
    a, b, c = points(1), points(2), points(3)
    stack = datastack([a, b, c])
    observer = Recorder()
    stack.bind_python_object(observer)
    stack.erase(0)
    stack.set(0, points(4))
    observer.calls.clear()
    a.name = "gone"
    b.name = "replaced"
    assert observer.calls == []
    c.name = "still here"
    assert observer.calls.count("state") == 1
    stack.erase_all()
    observer.calls.clear()
    c.name = "gone too"
    assert observer.calls == []


# ---- name and reference counts ----


def test_name_is_the_name_setting():
    stack = datastack(name="first")
    setting = stack.settings[0]
    stack.name = "second"
    assert setting.value == "second"
    setting.value = "third"
    assert stack.name == "third"


def test_calls_leave_reference_counts_unchanged():
    d = points(3)
    stack = datastack([d, d])
    config = DataConfig()
    counts = sys.getrefcount(d), sys.getrefcount(stack), sys.getrefcount(config)
    for _ in range(100):
        stack.data(1), stack.settings, stack.parameters, stack.name, stack.data_length, len(stack)
        stack.add(d)
        stack.set(2, d)
        stack.erase(2)
        stack.show(config)
        stack.show([config, config])
        with pytest.raises(IndexError):
            stack.data(9)
        with pytest.raises(TypeError):
            datastack([d, 5])
        datastack((d,))
    assert (sys.getrefcount(d), sys.getrefcount(stack), sys.getrefcount(config)) == counts


# ---- show ----


def test_one_data_config_is_repeated_for_every_data_set():
    stack = datastack([points(1), points(2), points(3)])
    config = DataConfig(colour="red")
    layout_config = LayoutConfig()
    shown = stack.show(config, layout_config, width=3)
    assert isinstance(shown, DataStackLayout)
    assert shown.datastack is stack
    assert type(shown.data_configs) is list
    assert len(shown.data_configs) == 3 and all(c is config for c in shown.data_configs)
    assert shown.config is layout_config
    assert shown.options == {"width": 3}


def test_a_sequence_of_configs_is_passed_on_as_given():
    stack = datastack([points(1), points(2)])
    configs = (DataConfig(), DataConfig())
    assert stack.show(configs).data_configs is configs
    assert stack.show().data_configs is None


@pytest.mark.parametrize(
    "arguments, error, message",
    [
        ({"data_configs": [DataConfig(), DataConfig()]}, ValueError,
         "Length of data_configs (2) must match length of datastack (3)"),
        ({"data_configs": [DataConfig()] * 4 + ["x"]}, TypeError,
         "All elements in data_configs must be DataConfig instances"),
        ({"data_configs": {}}, TypeError,
         "data_configs must be a DataConfig instance or list of DataConfig instances"),
        # The layout config is checked first.
        ({"data_configs": {}, "config": 5}, TypeError, "config must be a LayoutConfig instance"),
        ({"config": DataConfig()}, TypeError, "config must be a LayoutConfig instance"),
    ],
)
def test_show_refuses_wrong_configs(arguments, error, message):
    stack = datastack([points(1), points(2), points(3)])
    with pytest.raises(error) as raised:
        stack.show(**arguments)
    assert str(raised.value) == message


# ---- traceback entries ----


@pytest.mark.parametrize(
    "call, name",
    [
        (lambda: datastack(5), "tavrel.core.data.datastack"),
        (lambda: datastack().data(0), "tavrel.core.data.datastack_obj.data"),
        (lambda: datastack_obj().data_length, "tavrel.core.data.datastack_obj.data_length.__get__"),
        (lambda: setattr(datastack(), "name", 1), "tavrel.core.data.datastack_obj.name.__set__"),
        (lambda: len(datastack_obj()), "tavrel.core.data.datastack_obj.__len__"),
        (lambda: datastack().show(config=1), "tavrel.core.data.datastack_obj.show"),
    ],
)
def test_failures_add_a_traceback_entry_named_by_the_qualified_name(call, name):
    with pytest.raises(Exception) as raised:
        call()
    entry = traceback.extract_tb(raised.value.__traceback__)[-1]
    assert (entry.name, entry.filename) == (name, "core/data")
