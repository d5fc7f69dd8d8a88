"""The texts of the system's errors reach Python whole, whatever bytes they hold: a message that
names a file whose name is not valid UTF-8 keeps every byte (as Python keeps them in file names,
as lone surrogates), so the path in it round-trips through os.fsencode; a valid UTF-8 text comes
out as it stands. Raised errors and the recorded last_error give the same text."""

import os

import pytest

from tavrel.core.data import text_file_data
from tavrel.core.session import load, project

NAMES = pytest.mark.parametrize(
    "name",
    [b"caf\xe9x.dat", b"no-\xff", b"half-\xe2\x82.dat", "café.dat".encode()],
    ids=["latin1_byte", "byte_ff", "cut_utf8_sequence", "valid_utf8"],
)

COMMENTS_ONLY = "# nothing but a comment\n"


def path_of(folder, name):
    """The str that Python uses for the file `name` (bytes) in `folder`."""
    return os.path.join(str(folder), os.fsdecode(name))


def raised_by(call):
    with pytest.raises(RuntimeError) as raised:
        call()
    return str(raised.value)


def check_text(text, expected_bytes):
    assert text != ""
    assert os.fsencode(text) == expected_bytes


@NAMES
@pytest.mark.parametrize("raise_exceptions", [True, False])
def test_a_missing_file_is_named_in_the_error(tmp_path, name, raise_exceptions):
    path = path_of(tmp_path, name)
    # The path check fails the factory whatever raise_exceptions says.
    text = raised_by(lambda: text_file_data(path, raise_exceptions=raise_exceptions))
    assert text == "File does not exist: " + path
    check_text(text, b"File does not exist: " + os.fsencode(path))


@NAMES
def test_a_folder_in_place_of_a_file_is_named_in_the_error(tmp_path, name):
    path = path_of(tmp_path, name)
    os.mkdir(path)
    text = raised_by(lambda: text_file_data(path))
    check_text(text, b"Path is not a regular file: " + os.fsencode(path))


@NAMES
def test_a_read_error_raises_the_text_that_last_error_records(tmp_path, name):
    path = path_of(tmp_path, name)
    with open(os.fsencode(path), "w") as file:
        file.write(COMMENTS_ONLY)
    kept = text_file_data(path)
    check_text(kept.last_error, b"No data found in file: " + os.fsencode(path))
    assert raised_by(lambda: text_file_data(path, raise_exceptions=True)) == kept.last_error


@NAMES
def test_a_session_file_that_cannot_be_opened_is_named(tmp_path, name):
    path = path_of(tmp_path, name)
    text = raised_by(lambda: load(path))
    check_text(text, b"Could not open session file " + os.fsencode(path))


@NAMES
def test_a_session_saved_into_a_missing_folder_names_the_file_it_tried(tmp_path, name):
    target = os.path.join(path_of(tmp_path, name), "work.session")
    text = raised_by(lambda: project().save(target))
    check_text(text[: text.index(".tmp.")], b"Could not create session file " + os.fsencode(target))


@NAMES
def test_a_loaded_curve_whose_file_went_names_it_in_last_error(tmp_path, name):
    path = path_of(tmp_path, name)
    with open(os.fsencode(path), "w") as file:
        file.write("1 4\n2 9\n")
    session = project()
    session.store("curve", text_file_data(path))
    session.save(str(tmp_path / "work.session"))
    os.remove(os.fsencode(path))
    curve = load(str(tmp_path / "work.session")).entity("curve")
    assert len(curve) == 0
    check_text(curve.last_error, b"File does not exist: " + os.fsencode(path))
    assert {setting.label: setting.value for setting in curve.settings}["File Path"] == path
