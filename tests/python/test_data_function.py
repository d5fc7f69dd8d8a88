"""The module function data: conversions, warnings, flattening, checks and the data set built."""

import warnings

import numpy as np
import pytest

import tavrel.core.data as module
from conftest import values
from tavrel.core.data import data, data_obj

COORDINATES_CONVERTED = "Coordinates array was converted to numpy array, and will be copied"
INTENSITIES_CONVERTED = "Intensities array was converted to numpy array, and will be copied"
ERRORS_CONVERTED = "Errors array was converted to numpy array, and will be copied"
MASK_CONVERTED = "mask array was converted to numpy array, and will be copied"
FLATTENED = "Coordinates array should be flattened and, consequently will be copied"
DOMAIN = "Domain size error: check coordinates/intensities size"
ERRORS_SIZE = "Domain size error: check errors size"


def call(*arguments, **keywords):
    """data(...) with the warnings it issued, in order."""
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        result = data(*arguments, **keywords)
    return result, [(w.category, str(w.message)) for w in caught]


def user(message):
    return (UserWarning, message)


@pytest.mark.parametrize(
    "arguments, keywords, expected_warnings, expected_flags",
    [
        pytest.param(([0, 1, 2], [4, 9, 16]), {}, [user(COORDINATES_CONVERTED), user(INTENSITIES_CONVERTED)],
                     [("double", True), ("double", True)], id="lists"),
        pytest.param(([0, 1, 2], [4, 9, 16]), {"copy": True}, [], [("double", True), ("double", True)],
                     id="lists-copied"),
        pytest.param((np.array([0.0, 1.0, 2.0]), np.array([4.0, 9.0, 16.0])), {}, [],
                     [("double", False), ("double", False)], id="arrays-wrapped"),
        pytest.param((np.array([0.0, 1.0, 2.0]), np.array([4.0, 9.0, 16.0])), {"copy": True}, [],
                     [("double", True), ("double", True)], id="arrays-copied"),
        pytest.param((np.array([0.0, 1.0, 2.0]), np.array([4.0, 9.0, 16.0]), [1, 1, 1]), {},
                     [user(ERRORS_CONVERTED)], [("double", False), ("double", False), ("double", True)],
                     id="errors-list"),
        pytest.param((np.array([0.0, 1.0, 2.0]), np.array([4.0, 9.0, 16.0])), {"mask": [True, False, True]},
                     [user(MASK_CONVERTED)], [("double", False), ("double", False), ("mask", True)],
                     id="mask-list"),
        pytest.param((np.array([0.0, 1.0, 2.0]), np.array([4.0, 9.0, 16.0])),
                     {"mask": np.array([True, False, True])}, [],
                     [("double", False), ("double", False), ("mask", False)], id="mask-array"),
    ],
)
def test_conversions_warnings_and_copy_flags(copy_flags, arguments, keywords, expected_warnings, expected_flags):
    _, issued = call(*arguments, **keywords)
    assert issued == expected_warnings
    assert copy_flags == expected_flags


def test_lists_give_a_data_set_with_derived_errors():
    d, _ = call([0, 1, 2], [4, 9, 16])
    assert type(d) is data_obj
    assert d.num_of_variables == 1
    assert len(d) == 3
    assert values(d.errors) == [2.0, 3.0, 4.0]
    assert d.name == "Data"


def test_two_dimensional_coordinates_are_flattened_row_by_row(copy_flags):
    coordinates = np.array([[0.0, 10.0], [1.0, 11.0], [2.0, 12.0]])
    d, issued = call(coordinates, np.array([4.0, 9.0, 16.0]))
    assert issued == [user(FLATTENED)]
    assert copy_flags[0] == ("double", True)
    assert d.num_of_variables == 2
    assert values(d.ini_coordinates) == [0.0, 10.0, 1.0, 11.0, 2.0, 12.0]
    assert np.asarray(d.coordinates).tolist() == [[0.0, 10.0], [1.0, 11.0], [2.0, 12.0]]


def test_a_nested_list_warns_only_of_its_conversion():
    d, issued = call([[0, 10], [1, 11], [2, 12]], np.array([4.0, 9.0, 16.0]), copy=False)
    assert issued == [user(COORDINATES_CONVERTED)]
    assert d.num_of_variables == 2


def test_coordinates_of_three_dimensions_are_refused_after_the_conversion_warnings():
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        with pytest.raises(ValueError) as raised:
            data(np.zeros((2, 2, 2)), [1.0, 2.0])
    assert str(raised.value) == "Coordinates shape length cannot be >2"
    assert [str(w.message) for w in caught] == [INTENSITIES_CONVERTED]


ONE_ROW_PER_VARIABLE = ("Coordinates of shape {} hold one row per variable for intensities of shape {}: "
                        "two-dimensional coordinates need one row per point, shape {} (the transpose)")


@pytest.mark.parametrize(
    "coordinates, intensities, num_of_variables",
    [
        pytest.param(np.array([[1.0, 10.0], [2.0, 20.0], [3.0, 30.0]]), np.ones(3), 2, id="one-row-per-point"),
        pytest.param(np.array([[1.0, 2.0, 3.0]]), np.ones(3), 1, id="one-row"),
        pytest.param(np.arange(12.0).reshape(3, 4), np.ones(12), 1, id="grid-as-large-as-the-intensities"),
        pytest.param(np.arange(9.0).reshape(3, 3), np.ones(3), 3, id="square"),
        # With one point, one row per variable gives the same values as one row per point.
        pytest.param(np.array([[1.0], [10.0], [100.0]]), np.ones(1), 3, id="one-point"),
        pytest.param(np.arange(12.0).reshape(6, 2), np.ones((2, 3)), 2, id="intensities-on-a-grid"),
    ],
)
def test_two_dimensional_coordinates_are_read_one_row_per_point(coordinates, intensities, num_of_variables):
    d, _ = call(coordinates, intensities)
    assert d.num_of_variables == num_of_variables
    assert values(d.ini_coordinates) == coordinates.ravel().tolist()


@pytest.mark.parametrize(
    "coordinates, intensities, shapes",
    [
        pytest.param(np.vstack([[1.0, 2.0, 3.0], [10.0, 20.0, 30.0]]), np.ones(3), ("(2, 3)", "(3,)", "(3, 2)"),
                     id="vstack-of-two-variables"),
        pytest.param(np.zeros((3, 4)), np.ones(4), ("(3, 4)", "(4,)", "(4, 3)"), id="three-variables"),
        pytest.param(np.zeros((2, 6)), np.ones((2, 3)), ("(2, 6)", "(2, 3)", "(6, 2)"), id="intensities-on-a-grid"),
    ],
)
def test_coordinates_of_one_row_per_variable_are_refused_naming_both_shapes(coordinates, intensities, shapes):
    with pytest.raises(ValueError) as raised:
        data(coordinates, intensities)
    assert str(raised.value) == ONE_ROW_PER_VARIABLE.format(*shapes)


def test_one_row_per_variable_is_refused_after_the_conversion_warnings_and_before_flattening():
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        with pytest.raises(ValueError, match="one row per variable"):
            data([[1.0, 2.0, 3.0], [10.0, 20.0, 30.0]], [4.0, 5.0, 6.0])
    assert [str(w.message) for w in caught] == [COORDINATES_CONVERTED, INTENSITIES_CONVERTED]


@pytest.mark.parametrize(
    "arguments, message",
    [
        pytest.param(([0.0] * 6, [1.0] * 4), DOMAIN, id="coordinates-per-point"),
        pytest.param(([0.0] * 3, [1.0] * 3, [1.0] * 2), ERRORS_SIZE, id="errors-size"),
        pytest.param(([0.0] * 6, [1.0] * 4, [1.0] * 4), DOMAIN, id="coordinates-before-errors"),
        pytest.param(([1.0], [], []), DOMAIN, id="coordinates-without-points"),
    ],
)
def test_size_errors(arguments, message):
    with pytest.raises(RuntimeError) as raised:
        data(*arguments, copy=True)
    assert str(raised.value) == message


def test_explicit_errors_are_used_and_an_empty_errors_array_means_derived_errors():
    d = data([0.0, 1.0, 2.0], [4.0, -9.0, 16.0], [0.5, 0.25, 0.125], copy=True)
    assert values(d.errors) == [0.5, 0.25, 0.125]
    assert values(d.ini_errors) == [0.5, 0.25, 0.125]
    derived = data([0.0, 1.0, 2.0], [4.0, -9.0, 16.0], [], copy=True)
    assert values(derived.errors) == [2.0, -3.0, 4.0]
    assert values(derived.ini_errors) == []


@pytest.mark.parametrize("errors", [None, []], ids=["without-errors", "empty-errors"])
def test_no_points_give_an_empty_data_set(errors):
    d = data([], [], errors, copy=True)
    assert len(d) == 0
    assert d.num_of_variables == 0
    assert values(d.mask) == []


def test_a_mask_list_hides_points_and_warns_when_no_copies_were_asked_for():
    d, issued = call(np.array([0.0, 1.0, 2.0]), np.array([4.0, 9.0, 16.0]), mask=[True, False, True])
    assert issued == [user(MASK_CONVERTED)]
    assert len(d) == 2
    assert values(d.intensities) == [4.0, 16.0]


def test_a_mask_of_the_wrong_length_fails_the_whole_call():
    with pytest.raises(RuntimeError, match="^Size mismatch for input and output arrays$"):
        data([0.0, 1.0, 2.0], [4.0, 9.0, 16.0], mask=[True], copy=True)


def test_name_none_is_refused_before_any_warning():
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        with pytest.raises(TypeError, match="Argument 'name' has incorrect type"):
            data([0, 1], [1, 2], name=None)
    assert caught == []


def test_warnings_as_errors_fail_the_call_before_the_data_set_exists():
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        with pytest.raises(UserWarning, match=COORDINATES_CONVERTED):
            data([0, 1], np.array([1.0, 2.0]))


def test_name_and_notes_are_encoded_name_first(monkeypatch):
    order = []
    original = module.encode

    def spy(text):
        order.append(text)
        return original(text)

    monkeypatch.setattr(module, "encode", spy)
    d = data([0.0], [1.0], [1.0], name="n", notes="m", copy=True)
    data([0.0], [1.0], name="n2", notes="m2", copy=True)
    assert order == ["n", "m", "n2", "m2"]
    assert d.name == "n"


def test_a_double_array_result_of_another_type_is_refused(monkeypatch):
    monkeypatch.setattr(module, "double_array", lambda array, copy: [1.0])
    with pytest.raises(TypeError) as raised:
        data([0.0], [1.0], copy=True)
    assert str(raised.value) == "Cannot convert list to tavrel.core.array.double_array_obj"


def test_numpy_conversion_errors_propagate():
    with pytest.raises(ValueError):
        data([[0.0, 1.0], [2.0]], [1.0, 2.0], copy=True)
