"""The entity wrapper types: layout and tables for other modules, and what an empty one does."""
import ctypes

import pytest

from tavrel.core import entities

NAMES = [
    "setting_obj",
    "variable_obj",
    "parameter_obj",
    "constraint_obj",
    "bool_functor_obj",
    "functor_obj",
    "cplx_functor_obj",
]
POINTER = ctypes.sizeof(ctypes.c_void_p)


@pytest.mark.parametrize("name", NAMES)
def test_three_part_layout_and_unnamed_table(name):
    wrapper_type = getattr(entities, name)
    assert wrapper_type.__module__ == "tavrel.core.entities"
    assert wrapper_type.__basicsize__ == 4 * POINTER
    assert repr(wrapper_type.__dict__["__pyx_vtable__"]).startswith("<capsule object NULL at")
    made = wrapper_type()
    with pytest.raises(AttributeError):
        made.anything = 1


@pytest.mark.parametrize("attribute", ["label", "units", "value"])
def test_empty_setting_refuses_to_show_itself(attribute):
    with pytest.raises(RuntimeError, match="^Implementation is empty$"):
        getattr(entities.setting_obj(), attribute)


def test_empty_setting_and_parameter():
    setting = entities.setting_obj()
    with pytest.raises(RuntimeError, match="^Implementation is empty$"):
        setting.value = 1
    with pytest.raises(NotImplementedError):
        del setting.value
    with pytest.raises(RuntimeError, match="^Implementation is empty$"):
        entities.parameter_obj().value
    assert repr(setting) == "<tavrel.core.entities.setting_obj (empty)>"
    assert repr(entities.parameter_obj()) == "<tavrel.core.entities.parameter_obj (empty)>"
