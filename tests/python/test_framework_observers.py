"""Observers bound to data sets are called through the common module's callback."""
import sys

import pytest

from conftest import Recorder

from tavrel.core.data import data


def make():
    return data([0.0, 1.0, 2.0], [4.0, 9.0, 16.0], copy=True)


def test_bound_observer_is_told_and_held_once():
    made, recorder = make(), Recorder()
    base = sys.getrefcount(recorder)
    made.bind_python_object(recorder)
    made.bind_python_object(recorder)
    assert sys.getrefcount(recorder) == base + 1
    made.name = "renamed"
    assert recorder.calls == ["state"]
    made.unbind_python_object()
    assert sys.getrefcount(recorder) == base
    made.name = "again"
    assert recorder.calls == ["state"]


def test_released_with_the_data_set():
    made, recorder = make(), Recorder()
    base = sys.getrefcount(recorder)
    made.bind_python_object(recorder)
    del made
    assert sys.getrefcount(recorder) == base


def test_failing_observer_raises_its_own_error():
    made, recorder = make(), Recorder(fail="state")
    made.bind_python_object(recorder)
    with pytest.raises(ValueError, match="^observer refused$"):
        made.name = "renamed"
    assert made.name == "renamed"
    made.unbind_python_object()


def test_binding_itself_holds_the_wrapper_until_unbound():
    made = make()
    base = sys.getrefcount(made)
    made.bind_python_object()
    assert sys.getrefcount(made) == base + 1
    made.name = "renamed"  # the default hooks do nothing
    made.unbind_python_object()
    assert sys.getrefcount(made) == base
