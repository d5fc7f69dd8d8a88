"""text_file_data and text_file_data_simple: data objects that read a delimited text file and
read it again when one of their settings changes."""

import inspect

import numpy as np
import pytest

import tavrel.core.data as module
from conftest import Recorder, values
from tavrel.core.data import datastack, text_file_data

text_file_data_simple = module.text_file_data_simple

THREE_ROWS = "# x y\n1 4\n2 -9\n3 16\n"


def settings_of(obj):
    return {setting.label: setting for setting in obj.settings}


@pytest.fixture
def write(tmp_path):
    def write(text, name="curve.dat"):
        path = tmp_path / name
        path.write_text(text, encoding="utf-8")
        return str(path)

    return write


# ---- reading ----


def test_a_path_alone_reads_two_blank_separated_columns(write):
    path = write(THREE_ROWS)
    curve = text_file_data(path)
    assert (len(curve), curve.num_of_variables, curve.last_error, curve.name) == (3, 1, "", "Text File Data")
    assert values(curve.coordinates) == [1.0, 2.0, 3.0]
    assert values(curve.intensities) == [4.0, -9.0, 16.0]
    # Derived errors carry the sign of their intensity.
    assert values(curve.errors) == [2.0, -3.0, 4.0]
    assert {label: s.value for label, s in settings_of(curve).items()} == {
        "Name": "Text File Data",
        "Notes": "",
        "File Path": path,
        "Delimiter": " ",
        "Skip Rows": 0,
        "Comments": "#",
        "Coord Columns": "0",
        "Intensity Column": 1,
        "Errors Column": -1,
        "Max Rows": -1,
        "Coord Scale": 1.0,
    }


def test_every_option_reaches_the_reader(write):
    path = write("header line\n% comment\n0,1,10,0.5\n2,3,20,0.25\n4,5,30,0.125\n")
    curve = text_file_data(path, ",", 1, "%", "0,1", 2, 3, 2, "scan", "taken twice", True)
    assert (len(curve), curve.num_of_variables, curve.name) == (2, 2, "scan")
    assert values(curve.coordinates) == [0.0, 1.0, 2.0, 3.0]
    assert values(curve.intensities) == [10.0, 20.0]
    assert values(curve.errors) == [0.5, 0.25]
    assert settings_of(curve)["Notes"].value == "taken twice"


def test_a_non_ascii_path_goes_through_encode(write):
    path = write(THREE_ROWS, "kurve_ä.dat")
    assert len(text_file_data(path)) == 3
    assert len(text_file_data_simple(path)) == 3


def test_load_errors_are_kept_by_default_and_raised_by_the_simple_form(write):
    path = write("1 2\nx y\n")
    kept = text_file_data(path)
    assert kept.last_error.startswith("Parse error at line 2")
    assert len(kept) == 0
    with pytest.raises(RuntimeError) as raised:
        text_file_data_simple(path)
    assert str(raised.value) == kept.last_error
    with pytest.raises(RuntimeError, match="^Parse error at line 2"):
        text_file_data(path, raise_exceptions=True)


def test_an_empty_path_gives_an_empty_data_set_unless_errors_raise():
    empty = text_file_data("")
    assert (len(empty), empty.last_error) == (0, "File path is empty.")
    with pytest.raises(RuntimeError, match=r"^File path is empty\.$"):
        text_file_data("", raise_exceptions=True)


@pytest.mark.parametrize(
    "call, message",
    [
        (lambda d: text_file_data(str(d / "missing.dat")), "File does not exist: {}/missing.dat"),
        (lambda d: text_file_data(str(d)), "Path is not a regular file: {}"),
        (lambda d: text_file_data_simple(str(d / "missing.dat")), "File does not exist: {}/missing.dat"),
        (lambda d: text_file_data(str(d / "curve.dat"), intensity_column=101),
         "Setting Intensity Column: Initial value is out of boundaries"),
        (lambda d: text_file_data(str(d / "curve.dat"), errors_column=-2),
         "Setting Errors Column: Initial value is out of boundaries"),
        (lambda d: text_file_data(str(d / "curve.dat"), skiprows=-1),
         "Setting Skip Rows: Initial value is out of boundaries"),
    ],
)
def test_bad_paths_and_settings_fail_whatever_the_raise_flag(tmp_path, write, call, message):
    write(THREE_ROWS)
    with pytest.raises(RuntimeError) as raised:
        call(tmp_path)
    assert str(raised.value) == message.format(tmp_path)


# ---- argument conventions ----


def test_integer_arguments_are_truncated_numbers(write):
    path = write(THREE_ROWS)
    assert len(text_file_data(path, skiprows=2.9)) == len(text_file_data(path, skiprows=2)) == 2
    assert settings_of(text_file_data(path, max_rows=np.int64(1)))["Max Rows"].value == 1


@pytest.mark.parametrize(
    "keywords, error, message",
    [
        ({"skiprows": "2"}, TypeError, "Argument 'skiprows' has incorrect type (expected int, got str)"),
        ({"max_rows": None}, TypeError, "Argument 'max_rows' has incorrect type (expected int, got NoneType)"),
        # The integers are converted before any string is tested ...
        ({"file_path": None, "errors_column": "1"}, TypeError,
         "Argument 'errors_column' has incorrect type (expected int, got str)"),
        # ... the strings are tested before any integer is narrowed to 32 bits ...
        ({"notes": b"", "skiprows": 2**40}, TypeError, "Argument 'notes' has incorrect type (expected str, got bytes)"),
        # ... and the narrowing comes before the file is looked at.
        ({"file_path": "missing.dat", "intensity_column": 2**31}, OverflowError, "value too large to convert to int"),
        ({"delimiter": None}, TypeError, "Argument 'delimiter' has incorrect type (expected str, got NoneType)"),
        ({"coord_columns": 0}, TypeError, "Argument 'coord_columns' has incorrect type (expected str, got int)"),
    ],
)
def test_argument_errors_in_their_order(keywords, error, message):
    arguments = {"file_path": "missing.dat", **keywords}
    with pytest.raises(error) as raised:
        text_file_data(**arguments)
    assert str(raised.value) == message


@pytest.mark.parametrize("flag, raises", [(None, False), (0, False), ("", False), ("no", True), ([0], True)])
def test_the_raise_flag_is_a_truth_value(write, flag, raises):
    path = write("1 2\nx y\n")
    if raises:
        with pytest.raises(RuntimeError, match="^Parse error"):
            text_file_data(path, raise_exceptions=flag)
    else:
        assert text_file_data(path, raise_exceptions=flag).last_error.startswith("Parse error")


def test_the_simple_form_takes_only_exact_strings():
    class Text(str):
        pass

    with pytest.raises(TypeError, match=r"^Argument 'name' has incorrect type \(expected str, got Text\)$"):
        text_file_data_simple("missing.dat", Text("x"))
    with pytest.raises(TypeError, match="takes at most 3 positional arguments"):
        text_file_data_simple("a", "b", "c", "d")


def test_defaults_annotations_and_the_public_names():
    assert text_file_data.__defaults__ == (" ", 0, "#", "0", 1, -1, -1, "Text File Data", "", False)
    assert str(inspect.signature(text_file_data)) == (
        "(file_path: 'str', delimiter: 'str' = ' ', skiprows: 'int' = 0, comments: 'str' = '#', "
        "coord_columns: 'str' = '0', intensity_column: 'int' = 1, errors_column: 'int' = -1, "
        "max_rows: 'int' = -1, name: 'str' = 'Text File Data', notes: 'str' = '', "
        "raise_exceptions: 'bool' = False) -> 'data_obj'"
    )
    assert str(inspect.signature(text_file_data_simple)) == (
        "(file_path: 'str', name: 'str' = 'Text File Data', notes: 'str' = '') -> 'data_obj'"
    )
    assert "text_file_data_simple" not in module.__all__


# ---- reading again ----


def test_renaming_reads_the_file_again_and_tells_the_observer_once(write):
    path = write(THREE_ROWS)
    curve = text_file_data(path)
    observer = Recorder()
    curve.bind_python_object(observer)
    write("5 25\n6 36\n")
    curve.name = "renamed"
    assert values(curve.intensities) == [25.0, 36.0]
    assert observer.states == 1


def test_changing_skip_rows_reads_again_with_an_all_true_mask(write):
    curve = text_file_data(write(THREE_ROWS))
    curve.set_mask([True, False, True])
    observer = Recorder()
    curve.bind_python_object(observer)
    settings_of(curve)["Skip Rows"].value = 2
    assert values(curve.coordinates) == [2.0, 3.0]
    assert values(curve.mask) == [True, True]
    assert observer.states == 1


def test_a_mask_reads_nothing_and_spares_the_observer_but_the_stack_hears_it(write):
    path = write(THREE_ROWS)
    curve = text_file_data(path)
    stack = datastack(curve)
    curve_observer, stack_observer = Recorder(), Recorder()
    curve.bind_python_object(curve_observer)
    stack.bind_python_object(stack_observer)
    write("7 49\n")
    curve.set_mask([False, True, True])
    assert values(curve.intensities) == [-9.0, 16.0]
    assert (curve_observer.states, stack_observer.states, stack.data_length) == (0, 1, 2)
    curve.reset_mask()
    assert (len(curve), curve_observer.states, stack_observer.states) == (3, 0, 2)


def test_a_failed_reload_keeps_the_points_and_spares_the_observer(write):
    curve = text_file_data(write(THREE_ROWS))
    observer = Recorder()
    curve.bind_python_object(observer)
    empty = write("# nothing\n", "empty.dat")
    settings_of(curve)["File Path"].value = empty
    assert curve.last_error == f"No data found in file: {empty}"
    assert (len(curve), observer.states) == (3, 0)


def test_a_failed_reload_raises_from_the_setting_with_the_raise_flag(write):
    curve = text_file_data(write(THREE_ROWS), raise_exceptions=True)
    skip_rows = settings_of(curve)["Skip Rows"]
    with pytest.raises(RuntimeError, match="^No data found in file: "):
        skip_rows.value = 10
    assert skip_rows.value == 10
    assert len(curve) == 3


def test_a_setting_value_out_of_bounds_is_refused_and_reads_nothing(write):
    path = write(THREE_ROWS)
    curve = text_file_data(path)
    observer = Recorder()
    curve.bind_python_object(observer)
    with pytest.raises(RuntimeError, match="out of boundaries"):
        settings_of(curve)["Intensity Column"].value = 101
    assert (settings_of(curve)["Intensity Column"].value, observer.states, curve.last_error) == (1, 0, "")
