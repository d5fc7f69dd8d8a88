"""The README's example script runs on the shipped sample files and shows what it says."""

import os
import subprocess
import sys
from pathlib import Path

import tavrel.core.data

ROOT = Path(__file__).resolve().parents[2]


def test_the_example_reads_masks_stacks_reports_reloads_and_saves_a_session():
    package_root = Path(tavrel.core.data.__file__).resolve().parents[2]
    environment = dict(os.environ, PYTHONPATH=str(package_root))
    finished = subprocess.run(
        [sys.executable, str(ROOT / "examples" / "read_measured_curves.py")],
        env=environment, capture_output=True, text=True, timeout=120,
    )
    assert finished.returncode == 0, finished.stderr
    output = finished.stdout
    for expected in (
        "film 250 A: 40 points, 1 coordinate(s) per point",
        "masked film 250 A: 29 of 40 points in use",
        "stack 'three curves': 3 data sets, 109 points in use",
        "    -> spheres: state changed, 40 points in use",
        "film 250 A: 30 points, 1 coordinate(s) per point",
        "Skip Rows=12",
        "callbacks: stack 2, spheres 1",
    ):
        assert expected in output
    # The session step: the loaded curves read their files again under their saved settings,
    # and the loaded stack holds them and passes their changes on.
    _, loaded = output.split("\nsaved 4 objects in three_curves.session", 1)
    for expected in (
        "loaded the project of 'read_measured_curves.py': three curves and their stack",
        "film 250 A: 30 points, 1 coordinate(s) per point",
        "Skip Rows=12",
        "    mask: 30 of 30 points in use",
        "spheres 40 A, 2 % noise: 40 points, 1 coordinate(s) per point",
        "the loaded stack holds the loaded curves: True",
        "    -> loaded stack: state changed, 99 points in use",
    ):
        assert expected in loaded
