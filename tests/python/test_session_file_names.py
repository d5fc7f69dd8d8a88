"""Where a loaded text-file data set looks for its file: under the name it was saved with, a
relative name against the working directory of the load (not the session file's folder). A
session moved with its data files finds them when loaded from its own folder, or, with absolute
names, when only the session moves; otherwise the curve has no points and last_error says why,
and the load itself does not fail."""

import os
import shutil

import pytest

from conftest import values
from tavrel.core.data import text_file_data
from tavrel.core.session import load, project


def file_path_of(curve):
    return {setting.label: setting.value for setting in curve.settings}["File Path"]


@pytest.mark.parametrize(
    "stored, moved, loaded_from, found",
    [
        ("relative", ["curve.dat", "work.session"], "elsewhere", False),
        ("relative", ["curve.dat", "work.session"], "moved", True),
        ("absolute", ["curve.dat", "work.session"], "elsewhere", False),
        ("absolute", ["work.session"], "elsewhere", True),
    ],
    ids=[
        "relative_names_moved_together_loaded_elsewhere",
        "relative_names_moved_together_loaded_in_the_session_folder",
        "absolute_names_moved_together",
        "absolute_names_only_the_session_moved",
    ],
)
def test_a_moved_session_finds_its_data_file(tmp_path, monkeypatch, stored, moved, loaded_from, found):
    folders = {name: tmp_path / name for name in ("original", "moved", "elsewhere")}
    for folder in folders.values():
        folder.mkdir()
    (folders["original"] / "curve.dat").write_text("1 4\n2 9\n")
    monkeypatch.chdir(folders["original"])
    name = "curve.dat" if stored == "relative" else str(folders["original"] / "curve.dat")
    session = project()
    session.store("curve", text_file_data(name))
    session.save("work.session")

    for file in moved:
        shutil.move(str(folders["original"] / file), str(folders["moved"] / file))
    monkeypatch.chdir(folders[loaded_from])
    curve = load(os.path.relpath(folders["moved"] / "work.session")).entity("curve")

    assert file_path_of(curve) == name
    if found:
        assert (values(curve.intensities), curve.last_error) == ([4.0, 9.0], "")
    else:
        looked_at = os.path.join(os.getcwd(), name)
        assert (len(curve), curve.last_error) == (0, f"File does not exist: {looked_at}")
