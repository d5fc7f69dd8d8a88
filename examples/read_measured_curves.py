"""Read measured curves from text files, mask and stack them, watch them change, and save them
in a session file.

A start for your own scripts: each data object reads its file with the options given here and
keeps them as settings; changing a setting (or the name) makes it read the file again and tells
the observers bound to it and to every stack that holds it. A session file keeps the curves and
the stack; loaded, each curve reads its file again with the settings it was saved with.

Run it with `make demo`, or, after a build, with
    PYTHONPATH=build/python /usr/bin/python3.11 examples/read_measured_curves.py [folder of the three files]
"""

import sys
import tempfile
from pathlib import Path

import numpy as np

from tavrel.core.data import datastack, text_file_data
from tavrel.core.session import load, project

DATA = Path(sys.argv[1]) if len(sys.argv) > 1 else Path(__file__).resolve().parent / "data"


def summary(curve):
    """Points, coordinates per point, the first values and the settings of one data object."""
    q = np.asarray(curve.coordinates).reshape(-1, curve.num_of_variables)
    intensity = np.asarray(curve.intensities)
    error = np.asarray(curve.errors)
    print(f"{curve.name}: {len(curve)} points, {curve.num_of_variables} coordinate(s) per point")
    for row in range(min(3, len(curve))):
        print(f"    q = {q[row, 0]:<10.6g} I = {intensity[row]:<12.6g} dI = {error[row]:.3g}")
    lines = ["    settings:"]
    for s in curve.settings:
        item = f" {s.label}={s.value!r}"
        if len(lines[-1]) + len(item) > 100:
            lines.append(" " * 13)
        lines[-1] += item
    print("\n".join(lines))


def setting(obj, label):
    """The setting object of obj with this label; setting its value is a change of obj."""
    return next(s for s in obj.settings if s.label == label)


class Reporter:
    """An observer: a data object or stack calls these methods after each of its changes."""

    def __init__(self, label, points):
        self.label = label
        self.points = points  # what to report: the watched object's number of points in use
        self.calls = 0

    def on_state_changed(self):
        self.calls += 1
        print(f"    -> {self.label}: state changed, {self.points()} points in use")

    def on_value_changed(self):
        print(f"    -> {self.label}: value changed")


def main():
    # 1. Read the three sample files. raise_exceptions=True makes a file that cannot be read or
    #    parsed raise; without it the data object keeps the message in last_error instead.
    reflectivity = text_file_data(str(DATA / "reflectivity.dat"), name="film 250 A", raise_exceptions=True)
    with_errors = text_file_data(str(DATA / "reflectivity_errors.dat"), errors_column=2, name="film 180 A",
                                 raise_exceptions=True)
    sans = text_file_data(str(DATA / "sans_spheres.csv"), delimiter=",", name="spheres 40 A", raise_exceptions=True)
    curves = [reflectivity, with_errors, sans]
    for curve in curves:
        summary(curve)

    # 2. Mask: hide the reflectivity points above q = 0.15 1/A. The mask covers all points of the
    #    file (ini_coordinates); coordinates, intensities and errors then hold only the rest.
    q_all = np.asarray(reflectivity.ini_coordinates).ravel()
    reflectivity.set_mask(q_all <= 0.15)
    print(f"\nmasked {reflectivity.name}: {len(reflectivity)} of {len(q_all)} points in use")

    # 3. Stack the curves, to fit them together, and watch the stack and one curve.
    stack = datastack(curves, name="three curves")
    print(f"stack {stack.name!r}: {len(stack)} data sets, {stack.data_length} points in use")
    stack_reporter = Reporter("stack", lambda: stack.data_length)
    sans_reporter = Reporter("spheres", lambda: len(sans))
    stack.bind_python_object(stack_reporter)
    sans.bind_python_object(sans_reporter)

    # 4. Renaming is a change of the data object: it reads its file again, then its observer
    #    and the stack's observer are called.
    print("\nrenaming the SANS curve:")
    sans.name = "spheres 40 A, 2 % noise"
    print(f"    name is now {sans.name!r}, {len(sans)} points")

    # 5. Changing a parsing setting through its setting object reads the file again with it;
    #    the new points come with a new, all-true mask.
    print("\nskipping the first 12 lines of the reflectivity file:")
    setting(reflectivity, "Skip Rows").value = 12
    summary(reflectivity)

    print(f"\ncallbacks: stack {stack_reporter.calls}, spheres {sans_reporter.calls}")
    stack.unbind_python_object()
    sans.unbind_python_object()

    # 6. Save the curves and the stack in a session file (a project holds them under keys), then
    #    load them back. The loaded objects are new ones: each curve reads its file again with
    #    the settings it was saved with, and comes back with all its points in use (a text-file
    #    curve's mask is all true after every read of its file). The loaded stack holds the
    #    loaded curves themselves, so a change of one reaches the stack's observer.
    keys = ["reflectivity", "with errors", "sans"]
    with tempfile.TemporaryDirectory() as folder:
        path = Path(folder) / "three_curves.session"
        session = project(author="read_measured_curves.py", notes="three curves and their stack")
        for key, curve in zip(keys, curves):
            session.store(key, curve)
        session.store("stack", stack)
        session.save(str(path))
        print(f"\nsaved 4 objects in {path.name}, {path.stat().st_size} bytes")
        loaded = load(str(path))
    print(f"loaded the project of {loaded.author!r}: {loaded.notes}")
    loaded_curves = [loaded.entity(key) for key in keys]
    loaded_stack = loaded.entity("stack")
    for curve in loaded_curves:
        summary(curve)
        print(f"    mask: {len(curve)} of {np.asarray(curve.mask).size} points in use")
    held = [loaded_stack.data(i).get_hash_int() for i in range(len(loaded_stack))]
    print(f"the loaded stack holds the loaded curves: {held == [c.get_hash_int() for c in loaded_curves]}")

    print("\nmasking the loaded reflectivity curve above q = 0.15 1/A:")
    loaded_reporter = Reporter("loaded stack", lambda: loaded_stack.data_length)
    loaded_stack.bind_python_object(loaded_reporter)
    reflectivity_q = np.asarray(loaded_curves[0].ini_coordinates).ravel()
    loaded_curves[0].set_mask(reflectivity_q <= 0.15)
    loaded_stack.unbind_python_object()


if __name__ == "__main__":
    main()
