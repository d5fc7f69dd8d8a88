"""The installed layout works like the build tree: the framework's modules import from it."""
import os
import pathlib
import shutil
import subprocess
import sys

import pytest

import tavrel

# tavrel/ sits in <build>/python of the build tree under test
BUILD = pathlib.Path(tavrel.__file__).resolve().parents[2]


@pytest.mark.skipif(
    shutil.which("cmake") is None or not (BUILD / "cmake_install.cmake").exists(), reason="no build tree to install"
)
def test_installed_modules_import(tmp_path):
    subprocess.run(
        ["cmake", "--install", str(BUILD), "--prefix", str(tmp_path), "--component", "python"],
        check=True,
        capture_output=True,
    )
    roots = list(tmp_path.glob("lib/python*/site-packages"))
    assert len(roots) == 1
    code = (
        "import numpy, tavrel.core.common as c, tavrel.core.array as a, tavrel.core.entities as e\n"
        "import tavrel.utils.widgets.data, tavrel.utils.widgets.base\n"
        "assert c.decode(c.encode('x')) == 'x'\n"
        "assert numpy.asarray(a.double_array([1.0, 2.0])).tolist() == [1.0, 2.0]\n"
        "print(c.__file__)\n"
    )
    environment = dict(os.environ, PYTHONPATH=str(roots[0]))
    result = subprocess.run([sys.executable, "-c", code], env=environment, capture_output=True, text=True)
    assert result.returncode == 0, result.stderr
    assert result.stdout.strip().startswith(str(roots[0]))
