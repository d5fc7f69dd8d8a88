"""The installed layout works like the build tree: the framework's modules and the data module
import from it, and another project builds against the installed headers through CMake."""
import os
import pathlib
import shutil
import subprocess
import sys
import textwrap

import pytest

import tavrel

# tavrel/ sits in <build>/python of the build tree under test
BUILD = pathlib.Path(tavrel.__file__).resolve().parents[2]
COMPONENTS = ("python", "module", "development")

pytestmark = pytest.mark.skipif(
    shutil.which("cmake") is None or not (BUILD / "cmake_install.cmake").exists(), reason="no build tree to install"
)


def run(command, **options):
    result = subprocess.run(command, capture_output=True, text=True, **options)
    assert result.returncode == 0, f"{command}\n{result.stdout}\n{result.stderr}"
    return result


@pytest.fixture(scope="module")
def prefix(tmp_path_factory):
    """An install prefix holding every named component of the build tree."""
    root = tmp_path_factory.mktemp("prefix")
    for component in COMPONENTS:
        run(["cmake", "--install", str(BUILD), "--prefix", str(root), "--component", component])
    return root


@pytest.fixture(scope="module")
def package_root(prefix):
    roots = list(prefix.glob("lib/python*/site-packages"))
    assert len(roots) == 1
    return roots[0]


def run_python(code, path):
    """Runs code in a fresh interpreter that imports from path only; returns its output."""
    environment = dict(os.environ, PYTHONPATH=os.pathsep.join(str(entry) for entry in path))
    return run([sys.executable, "-c", code], env=environment).stdout


def test_installed_modules_import(package_root):
    code = (
        "import numpy, tavrel.core.common as c, tavrel.core.array as a, tavrel.core.entities as e\n"
        "import tavrel.utils.widgets.data, tavrel.utils.widgets.base\n"
        "assert c.decode(c.encode('x')) == 'x'\n"
        "assert numpy.asarray(a.double_array([1.0, 2.0])).tolist() == [1.0, 2.0]\n"
        "print(c.__file__)\n"
    )
    assert run_python(code, [package_root]).strip().startswith(str(package_root))


def test_installed_data_module_imports_and_works(package_root):
    code = (
        "import numpy, tavrel.core.data as d\n"
        "x = numpy.array([1.0, 2.0, 3.0])\n"
        "made = d.data(x, 2 * x, copy=False)\n"
        "assert len(made) == 3 and made.num_of_variables == 1\n"
        "assert numpy.asarray(made.errors).ravel().tolist() == list(numpy.sqrt(2 * x))\n"
        "print(d.__file__)\n"
    )
    assert run_python(code, [package_root]).strip().startswith(str(package_root / "tavrel" / "core"))


def test_headers_install_without_the_stand_ins(prefix):
    assert (prefix / "include" / "tavrel" / "core" / "data" / "data.hpp").is_file()
    assert not (prefix / "include" / "tavrel" / "framework").exists()


# An extension module of another project: it finds the installed package (which brings the
# interpreter it was built for), compiles one of the headers (which includes Python.h through the
# target's module interface) and raises the library's exception, which it turns into a string.
OUTSIDE_PROJECT = {
    "CMakeLists.txt": """
        cmake_minimum_required(VERSION 3.25)
        project(outside LANGUAGES CXX)
        set(CMAKE_CXX_STANDARD 17)
        find_package(tavrel_data REQUIRED)
        Python3_add_library(outside MODULE WITH_SOABI outside.cpp)
        target_link_libraries(outside PRIVATE tavrel::data)
    """,
    "outside.cpp": """
        #define PY_SSIZE_T_CLEAN
        #include "tavrel/core/entities/detail/python_observer.hpp"

        static PyObject* failure(PyObject*, PyObject*) {
            try {
                tavrel::tavrel_throw("raised outside");
            } catch (const tavrel::tavrel_exc& error) {
                return PyUnicode_FromString(error.what());
            }
        }
        static PyMethodDef methods[] = {{"failure", failure, METH_NOARGS, nullptr}, {nullptr, nullptr, 0, nullptr}};
        static PyModuleDef definition = {PyModuleDef_HEAD_INIT, "outside", nullptr, -1, methods};
        PyMODINIT_FUNC PyInit_outside() { return PyModule_Create(&definition); }
    """,
}


def build_outside_project(files, prefix, tmp_path):
    """Configures and builds the project of `files` against the installed package; returns its
    build folder."""
    source = tmp_path / "source"
    source.mkdir()
    for name, text in files.items():
        (source / name).write_text(textwrap.dedent(text))
    build = tmp_path / "build"
    run(
        [
            "cmake", "-S", str(source), "-B", str(build), f"-DCMAKE_PREFIX_PATH={prefix}",
            "-DCMAKE_BUILD_TYPE=Release",
        ]
    )
    run(["cmake", "--build", str(build)])
    return build


def test_outside_extension_module_builds_against_the_installed_package(prefix, package_root, tmp_path):
    build = build_outside_project(OUTSIDE_PROJECT, prefix, tmp_path)
    code = (
        "import outside, tavrel.core.data as d\n"
        "assert outside.failure() == 'raised outside'\n"
        "print(d.__file__)\n"
    )
    assert run_python(code, [build, package_root]).strip().startswith(str(package_root))


# A program of another project, not an extension module: it never starts an interpreter, yet the
# headers call into the interpreter's library (taking the interpreter lock for an observer), so
# it links the embedding library too, which the package defines where it is installed.
OUTSIDE_PROGRAM = {
    "CMakeLists.txt": """
        cmake_minimum_required(VERSION 3.25)
        project(outside LANGUAGES CXX)
        set(CMAKE_CXX_STANDARD 17)
        find_package(tavrel_data REQUIRED)
        add_executable(outside_program outside_program.cpp)
        target_link_libraries(outside_program PRIVATE tavrel::data Python3::Python)
    """,
    "outside_program.cpp": """
        #include "tavrel/core/data/data.hpp"

        #include <iostream>

        int main() {
            tavrel::core::array_t<double> coordinates(6), intensities(3);
            for (int i = 0; i < 6; ++i) coordinates.data()[i] = i;
            for (int i = 0; i < 3; ++i) intensities.data()[i] = 1.0;
            tavrel::core::data_t curve = tavrel::data(coordinates, intensities, "outside", "");
            curve.set_name(curve.name() + " renamed");
            std::cout << curve.name() << ": " << curve.num_of_variables() << std::endl;
            try {
                tavrel::tavrel_throw("raised outside");
            } catch (const tavrel::tavrel_exc& error) {
                std::cout << error.what() << std::endl;
            }
        }
    """,
}


def test_outside_program_builds_against_the_installed_package(prefix, tmp_path):
    build = build_outside_project(OUTSIDE_PROGRAM, prefix, tmp_path)
    assert run([str(build / "outside_program")]).stdout == "outside renamed: 2\nraised outside\n"
