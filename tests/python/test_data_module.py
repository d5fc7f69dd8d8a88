"""The module tavrel.core.data as a whole: start-up, module attributes, the argument
conventions shared by every function and method, and the traceback entries of failures (the
wrapper types' native tables are tested in test_wrapper_types.py)."""

import importlib.util
import os
import subprocess
import sys
import traceback
import typing

import numpy as np
import numpy.typing
import pytest

import tavrel.core.array
import tavrel.core.common
import tavrel.core.data as module
from conftest import three_points
from tavrel.core.data import data, data_obj


# ---- start-up ----


def test_all_lists_exactly_the_public_names():
    assert module.__all__ == ["data", "datastack", "text_file_data", "data_obj", "datastack_obj"]


@pytest.mark.parametrize(
    "attribute, expected",
    [
        ("warnings", lambda: sys.modules["warnings"]),
        ("np", lambda: np),
        ("Any", lambda: typing.Any),
        ("List", lambda: typing.List),
        ("Optional", lambda: typing.Optional),
        ("Tuple", lambda: typing.Tuple),
        ("Union", lambda: typing.Union),
        ("ArrayLike", lambda: numpy.typing.ArrayLike),
        ("_repr_object", lambda: tavrel.core.common._repr_object),
        ("decode", lambda: tavrel.core.common.decode),
        ("encode", lambda: tavrel.core.common.encode),
        ("double_array", lambda: tavrel.core.array.double_array),
        ("mask_array", lambda: tavrel.core.array.mask_array),
        ("__builtins__", lambda: sys.modules["builtins"]),
    ],
)
def test_module_attribute_is_the_imported_object(attribute, expected):
    assert getattr(module, attribute) is expected()


def test_module_is_registered_under_its_full_name():
    assert sys.modules["tavrel.core.data"] is module
    assert module.__name__ == "tavrel.core.data"
    assert module.__doc__.startswith("Data and Datastack")


def test_import_under_warnings_as_errors_gives_no_version_warning():
    # The module is compiled for this very interpreter: no mismatch warning may fail the import.
    environment = dict(os.environ, PYTHONPATH=os.pathsep.join(p for p in sys.path if p))
    completed = subprocess.run(
        [sys.executable, "-W", "error", "-c", "import tavrel.core.data"],
        env=environment,
        capture_output=True,
        text=True,
    )
    assert completed.returncode == 0, completed.stderr


def test_executing_again_with_the_same_module_object_changes_nothing():
    import _imp

    before = dict(vars(module))
    assert _imp.exec_dynamic(module) == 0
    assert module.data is before["data"]
    assert module.data_obj is before["data_obj"]


def test_executing_with_a_new_module_object_is_refused():
    module_spec = importlib.util.find_spec("tavrel.core.data")
    fresh = importlib.util.module_from_spec(module_spec)
    assert fresh is not module
    with pytest.raises(RuntimeError) as raised:
        module_spec.loader.exec_module(fresh)
    assert str(raised.value) == "Module 'data' has already been imported. Re-initialisation is not supported."
    assert sys.modules["tavrel.core.data"] is module


# ---- argument conventions ----


class Text(str):
    pass


ARGUMENT_ERRORS = [
    (lambda: data(), TypeError, "data() takes at least 2 positional arguments (0 given)"),
    (lambda: data([1.0]), TypeError, "data() takes at least 2 positional arguments (1 given)"),
    (lambda: data(intensities=[1.0]), TypeError, "data() takes at least 2 positional arguments (0 given)"),
    (lambda: data(*range(8)), TypeError, "data() takes at most 7 positional arguments (8 given)"),
    (lambda: data([1.0], [1.0], bogus=1), TypeError, "data() got an unexpected keyword argument 'bogus'"),
    (lambda: data([1.0], [1.0], coordinates=[1.0]), TypeError,
     "data() got multiple values for keyword argument 'coordinates'"),
    (lambda: data([1.0], [1.0], name=None), TypeError,
     "Argument 'name' has incorrect type (expected str, got NoneType)"),
    (lambda: data([1.0], [1.0], notes=b"x"), TypeError,
     "Argument 'notes' has incorrect type (expected str, got bytes)"),
    (lambda: data([1.0], [1.0], name=Text("x")), TypeError,
     "Argument 'name' has incorrect type (expected str, got Text)"),
    (lambda: three_points().get_hash_int(1), TypeError,
     "get_hash_int() takes exactly 0 positional arguments (1 given)"),
    (lambda: three_points().get_hash_int(x=1), TypeError, "get_hash_int() got an unexpected keyword argument 'x'"),
    (lambda: three_points().set_mask(), TypeError, "set_mask() takes at least 1 positional argument (0 given)"),
    (lambda: three_points().set_mask([1], True, 3), TypeError,
     "set_mask() takes at most 2 positional arguments (3 given)"),
    (lambda: three_points().set_mask([1], mask=[1]), TypeError,
     "set_mask() got multiple values for keyword argument 'mask'"),
    (lambda: three_points().bind_python_object(None, None), TypeError,
     "bind_python_object() takes at most 1 positional argument (2 given)"),
    (lambda: three_points().__setstate__(), TypeError, "__setstate__() takes exactly 1 positional argument (0 given)"),
    (lambda: three_points().reset_mask(**{"copy": 1}), TypeError,
     "reset_mask() got an unexpected keyword argument 'copy'"),
    (lambda: data_obj.set_mask(5, [True]), TypeError,
     "descriptor 'set_mask' for 'tavrel.core.data.data_obj' objects doesn't apply to a 'int' object"),
]


@pytest.mark.parametrize("call, error, message", ARGUMENT_ERRORS)
def test_argument_errors(call, error, message):
    with pytest.raises(error) as raised:
        call()
    assert str(raised.value) == message


def test_a_str_subclass_is_rejected_with_a_note():
    with pytest.raises(TypeError) as raised:
        data([1.0], [1.0], name=Text("x"))
    assert any("Subclasses of built-in types are rejected" in note for note in raised.value.__notes__)


def test_keywords_that_are_not_strings_are_refused():
    with pytest.raises(TypeError, match="keywords must be strings"):
        data([1.0], [1.0], **{1: 2})


@pytest.mark.parametrize(
    "value, copied",
    [(True, True), (False, False), (None, False), (0, False), (2, True), ([], False), ([0], True)],
)
def test_bool_parameters_take_the_truth_value(copy_flags, value, copied):
    # The copy flag reaches the array module as a plain bool.
    data(np.array([1.0]), np.array([2.0]), copy=value)
    assert copy_flags == [("double", copied), ("double", copied)]


class Untruthful:
    def __bool__(self):
        raise ZeroDivisionError("no truth")


def test_a_failing_truth_test_propagates():
    with pytest.raises(ZeroDivisionError, match="no truth"):
        data([1.0], [1.0], copy=Untruthful())


def test_the_module_functions_carry_defaults_and_annotations():
    assert data.__defaults__ == (None, None, False, "Data", "")
    assert data.__annotations__ == {
        "coordinates": "ArrayLike",
        "intensities": "ArrayLike",
        "errors": "Optional[ArrayLike]",
        "mask": "Optional[ArrayLike]",
        "copy": "bool",
        "name": "str",
        "notes": "str",
        "return": "data_obj",
    }
    assert data_obj.set_mask.__defaults__ == (False,)
    assert data_obj.bind_python_object.__defaults__ == (None,)
    assert data_obj.show.__defaults__ == (None,)
    assert str(__import__("inspect").signature(data_obj.show)) == "(self, config: 'Optional[Any]' = None, **kwargs)"


# ---- traceback entries ----


def innermost_entry(call):
    with pytest.raises(Exception) as raised:
        call()
    entry = traceback.extract_tb(raised.value.__traceback__)[-1]
    return entry.name, entry.filename


@pytest.mark.parametrize(
    "call, name",
    [
        (lambda: data([1.0, 2.0, 3.0], [1.0, 2.0], copy=True), "tavrel.core.data.data"),
        (lambda: data(), "tavrel.core.data.data"),
        (lambda: three_points().set_mask([True]), "tavrel.core.data.data_obj.set_mask"),
        (lambda: data_obj().bind_python_object(), "tavrel.core.data.data_obj.bind_python_object"),
        (lambda: data_obj().coordinates, "tavrel.core.data.data_obj.coordinates.__get__"),
        (lambda: setattr(three_points(), "name", 1), "tavrel.core.data.data_obj.name.__set__"),
        (lambda: len(data_obj()), "tavrel.core.data.data_obj.__len__"),
        (lambda: three_points().__reduce__(), "tavrel.core.data.data_obj.__reduce__"),
    ],
)
def test_failures_add_a_traceback_entry_named_by_the_qualified_name(call, name):
    assert innermost_entry(call) == (name, "core/data")


# ---- failing start-up ----

# Runs in a fresh interpreter: replaces one framework module by a crafted one, imports the data
# module, then puts the real module back and imports again.
START_UP_SCRIPT = r"""
import json, sys, traceback, types, warnings
import tavrel.core.{module}
real = sys.modules["tavrel.core.{module}"]
fake = types.ModuleType("tavrel.core.{module}")
vars(fake).update({{k: v for k, v in vars(real).items() if not k.startswith("__")}})
{setup}
sys.modules["tavrel.core.{module}"] = fake
outcome = {{}}
try:
    import tavrel.core.data
    outcome["error"] = None
except BaseException as error:
    outcome["error"] = [type(error).__name__, str(error)]
    outcome["entries"] = [entry.name for entry in traceback.extract_tb(error.__traceback__)]
sys.modules["tavrel.core.{module}"] = real
sys.modules.pop("tavrel.core.data", None)
import tavrel.core.data
outcome["retry"] = tavrel.core.data.data([1.0], [4.0], copy=True).errors is not None
print(json.dumps(outcome))
"""

SIZE_CHANGED = ("tavrel.core.array.double_array_obj size changed, may indicate binary incompatibility. "
                "Expected 32 from C header, got {} from PyObject")


@pytest.mark.parametrize(
    "module_name, setup, options, error",
    [
        pytest.param("array", "fake.double_array_obj = 5", [], ["TypeError",
                     "tavrel.core.array.double_array_obj is not a type object"], id="not-a-type"),
        pytest.param("array", "fake.double_array_obj = int", [], ["ValueError", SIZE_CHANGED.format(24)],
                     id="smaller-layout"),
        pytest.param("array", "fake.double_array_obj = type('d', (), {'__slots__': ('a', 'b')})", [],
                     ["RuntimeError", "invalid vtable found for imported type"], id="no-table"),
        pytest.param("array", "fake.double_array_obj = type('d', (), {'__slots__': ('a', 'b', 'c')})", ["-W", "error"],
                     ["RuntimeWarning", SIZE_CHANGED.format(40)], id="larger-layout-warns"),
        pytest.param("entities", "del fake.cplx_functor_obj", [],
                     ["AttributeError", "module 'tavrel.core.entities' has no attribute 'cplx_functor_obj'"],
                     id="missing-type"),
        pytest.param("common", "del fake.encode", [], ["ImportError", "cannot import name 'encode' from "
                     "'tavrel.core.common'"], id="missing-function"),
    ],
)
def test_a_failing_start_up_step_fails_the_import_and_a_later_import_may_retry(module_name, setup, options, error):
    import json

    script = START_UP_SCRIPT.format(module=module_name, setup=setup)
    environment = dict(os.environ, PYTHONPATH=os.pathsep.join(p for p in sys.path if p))
    completed = subprocess.run([sys.executable, *options, "-c", script], env=environment, capture_output=True,
                               text=True)
    assert completed.returncode == 0, completed.stderr
    outcome = json.loads(completed.stdout)
    assert outcome["error"] == error
    assert outcome["entries"][-1] == "init tavrel.core.data"
    assert outcome["retry"] is True
