"""The framework's session module: projects of data sets and data stacks saved to a session file
and loaded back as the data module's own objects."""

import os
import subprocess
import sys
import textwrap
from pathlib import Path

import numpy as np
import pytest

from conftest import Recorder, values
from tavrel.core.data import data, data_obj, datastack, text_file_data
from tavrel.core.session import load, project

THREE_ROWS = "# q I\n0.1 4\n0.2 9\n0.3 16\n"


@pytest.fixture
def saved(tmp_path):
    """A session file holding an in-memory curve with a mask, a text-file curve and a stack of
    both, with the objects it was made from."""
    curve_file = tmp_path / "curve.dat"
    curve_file.write_text(THREE_ROWS)
    masked = data(np.array([1.0, 2.0, 3.0]), np.array([5.0, 6.0, 7.0]), name="masked")
    masked.set_mask([True, False, True])
    read = text_file_data(str(curve_file), skiprows=2, name="read")
    stack = datastack([masked, read], name="both")
    session = project("Ann", "three objects")
    session.store("masked", masked)
    session.store("read", read)
    session.store("stack", stack)
    path = tmp_path / "work.session"
    session.save(str(path))
    return path, curve_file


def test_a_saved_project_loads_back_with_its_objects_and_their_sharing(saved):
    path, _ = saved
    loaded = load(str(path))
    assert (loaded.author, loaded.notes) == ("Ann", "three objects")
    assert sorted(loaded.keys()) == ["masked", "read", "stack"]
    masked, read, stack = (loaded.entity(key) for key in ("masked", "read", "stack"))
    assert type(masked) is data_obj
    assert (masked.name, len(masked), values(masked.mask)) == ("masked", 2, [True, False, True])
    assert values(masked.intensities) == [5.0, 7.0]
    # Read from its file again, with the settings it was saved with.
    assert (read.name, values(read.intensities)) == ("read", [9.0, 16.0])
    assert {s.label: s.value for s in read.settings}["Skip Rows"] == 2
    # The stack holds the loaded curves themselves, and passes their changes on.
    assert (stack.name, len(stack)) == ("both", 2)
    assert [stack.data(i).get_hash_int() for i in range(2)] == [masked.get_hash_int(), read.get_hash_int()]
    observer = Recorder()
    stack.bind_python_object(observer)
    read.name = "renamed"
    # Once, as before saving: the curve's first record in the file bound it to its settings, and
    # the other record that reaches it (its own or the stack's) binds it no more.
    assert observer.states == 1
    stack.unbind_python_object()


def test_a_loaded_text_curve_reads_its_file_as_it_stands_now(saved):
    path, curve_file = saved
    curve_file.write_text("# q I\n0.1 1\n0.2 2\n0.3 3\n0.4 4\n")
    read = load(str(path)).entity("read")
    assert values(read.intensities) == [2.0, 3.0, 4.0]


def test_the_observer_of_a_load_is_bound_to_every_loaded_object(saved):
    path, _ = saved
    observer = Recorder()
    references = sys.getrefcount(observer)
    loaded = load(str(path), observer)
    # Two data sets and the stack hold a reference each.
    assert sys.getrefcount(observer) == references + 3
    loaded.entity("masked").name = "changed"
    assert observer.states == 2  # the data set's own change, and the stack passing it on
    del loaded
    assert sys.getrefcount(observer) == references


def test_author_and_notes_are_settings_of_the_project(tmp_path):
    session = project(notes="first")
    session.author = "Bea"
    session.notes = "second"
    path = tmp_path / "empty.session"
    session.save(str(path))
    loaded = load(str(path))
    assert (loaded.author, loaded.notes, loaded.keys()) == ("Bea", "second", [])
    # Bound again to the settings it read.
    loaded.author = "Cy"
    assert loaded.author == "Cy"


@pytest.mark.parametrize(
    "call, error",
    [
        (lambda p: p.store("x", 3), TypeError),
        (lambda p: p.store(1, data(np.ones(1), np.ones(1))), TypeError),
        (lambda p: p.entity("missing"), KeyError),
        (lambda p: setattr(p, "author", 5), TypeError),
        (lambda p: load("/nonexistent/work.session"), RuntimeError),
    ],
    ids=["store_another_object", "store_under_a_key_not_str", "entity_of_a_missing_key", "author_not_str",
         "load_a_missing_file"],
)
def test_wrong_calls_raise(call, error):
    with pytest.raises(error):
        call(project())


# ---- session files are outside input ----


@pytest.mark.parametrize(
    "kept",
    [lambda size: 0, lambda size: 10, lambda size: size // 2, lambda size: size - 1],
    ids=["empty", "ten_bytes", "half", "all_but_the_last_byte"],
)
def test_a_truncated_file_raises_and_makes_no_project(saved, kept):
    path, _ = saved
    contents = path.read_bytes()
    path.write_bytes(contents[: kept(len(contents))])
    with pytest.raises(RuntimeError, match="Failed to read"):
        load(str(path))


def leftovers(folder, name):
    return sorted(p.name for p in Path(folder).iterdir() if p.name.startswith(name + ".tmp"))


# A save that fails half way, as on a full disk (here: past the file size limit of its process),
# leaves the file that was there as it was, and no temporary file beside it.
def test_a_failed_save_keeps_the_old_file(saved):
    path, _ = saved
    old = path.read_bytes()
    script = textwrap.dedent(
        f"""
        import resource, signal
        import numpy as np
        from tavrel.core.data import data
        from tavrel.core.session import project
        signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
        resource.setrlimit(resource.RLIMIT_FSIZE, ({len(old)}, resource.RLIM_INFINITY))
        session = project()
        session.store("big", data(np.arange(100000.0), np.ones(100000)))
        try:
            session.save({str(path)!r})
        except RuntimeError as error:
            print("failed:", error)
        """
    )
    finished = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True,
                              env=dict(os.environ, PYTHONPATH=os.pathsep.join(sys.path)), timeout=60)
    assert finished.returncode == 0, finished.stderr
    assert finished.stdout.startswith("failed: Failed to write"), finished.stdout
    assert path.read_bytes() == old
    assert leftovers(path.parent, path.name) == []


def test_a_save_into_a_missing_folder_fails_and_writes_nothing(tmp_path):
    target = tmp_path / "missing" / "work.session"
    with pytest.raises(RuntimeError, match="Could not create session file"):
        project().save(str(target))
    assert not target.parent.exists()
