"""The common module: string conversion, object representation, the observer callback table."""
import pytest

from tavrel.core import common


@pytest.mark.parametrize(
    "text, data",
    [
        ("", b""),
        ("plain", b"plain"),
        ("Å², µm", "Å², µm".encode()),
        # bytes that are not UTF-8 (a Latin-1 file name) survive the trip through Python
        ("caf\udce9", b"caf\xe9"),
    ],
    ids=["empty", "ascii", "unicode", "not-utf8"],
)
def test_encode_and_decode_are_inverse(text, data):
    assert common.encode(text) == data
    assert common.decode(data) == text
    assert common.decode(common.encode(text)) == text


@pytest.mark.parametrize("function, argument", [(common.encode, b"x"), (common.encode, None), (common.decode, "x")])
def test_conversions_refuse_the_other_kind(function, argument):
    with pytest.raises(TypeError):
        function(argument)


def test_encode_refuses_text_that_has_no_bytes():
    with pytest.raises(UnicodeEncodeError):
        common.encode("\ud800")


class Named:
    name = "first"

    def __len__(self):
        return 3


class Empty:
    @property
    def name(self):
        return ""

    def __len__(self):
        raise RuntimeError("Implementation is empty")


def test_repr_object_shows_type_name_and_size():
    text = common._repr_object(Named())
    assert text.startswith(f"<{__name__}.Named name='first' size=3 at 0x")
    assert text.endswith(">")


def test_repr_object_leaves_out_what_the_object_refuses():
    assert common._repr_object(Empty()).startswith(f"<{__name__}.Empty name='' at 0x")
    assert common._repr_object(object()).startswith("<builtins.object at 0x")


def test_repr_object_lets_interrupts_through():
    class Interrupting:
        @property
        def name(self):
            raise KeyboardInterrupt

    with pytest.raises(KeyboardInterrupt):
        common._repr_object(Interrupting())


def test_callback_is_published_under_its_signature():
    capsule = common.__pyx_capi__["cy_call_func"]
    assert 'capsule object "PyObject *(PyObject *, std::string, int *)"' in repr(capsule)
