"""data_obj: the Python object of one data set (what it shares with datastack_obj is tested in
test_wrapper_types.py)."""

import sys

import numpy as np
import pytest

import tavrel.core.array
import tavrel.core.common
import tavrel.core.data as module
from conftest import Recorder, three_points, values
from tavrel.utils.widgets.data import DataConfig, DataLayout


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


def test_set_mask_passes_its_copy_flag_to_the_current_mask_array(copy_flags):
    d = three_points()
    d.set_mask([True, True, False])
    d.set_mask([True, True, False], copy=1)
    d.set_mask([True, True, False], None)
    assert [flag for kind, flag in copy_flags if kind == "mask"] == [False, True, False]


def test_a_mask_array_result_of_another_type_is_refused(monkeypatch):
    monkeypatch.setattr(module, "mask_array", lambda mask, copy: 5)
    with pytest.raises(TypeError) as raised:
        three_points().set_mask([True, True, True])
    assert str(raised.value) == "Cannot convert int to tavrel.core.array.mask_array_obj"


# ---- name ----


def test_name_goes_through_the_current_encode_and_decode(monkeypatch):
    d = three_points()
    monkeypatch.setattr(module, "encode", lambda text: text.upper().encode())
    d.name = "scan"
    monkeypatch.setattr(module, "encode", tavrel.core.common.encode)
    assert d.name == "SCAN"
    monkeypatch.setattr(module, "decode", lambda raw: "<" + raw.decode() + ">")
    assert d.name == "<SCAN>"


def test_an_encode_that_returns_no_bytes_fails_the_call(monkeypatch):
    monkeypatch.setattr(module, "encode", lambda text: text)
    with pytest.raises(TypeError, match="expected bytes, str found"):
        three_points().name = "x"


# ---- observers ----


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

