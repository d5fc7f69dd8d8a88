"""What loading tavrel.core.data builds, as binutils' nm finds it in the module: each of the
module's two units (the GPU compiler's and the module's own) has its own pair of the two error
objects, and the module's own unit alone the constants and the multilayer's index error; none of
them leaves the module."""

import shutil
import subprocess

import pytest

import tavrel.core.data

# Each object of internal linkage, by its mangled name, and how many units build one.
START_UP_OBJECTS = {
    "_ZN6tavrel12_GLOBAL__N_1L20array_mismatch_errorE": 2,
    "_ZN6tavrel12_GLOBAL__N_1L13max_min_errorE": 2,
    "_ZN6tavrel4core12_GLOBAL__N_1L9constantsE": 1,
    "_ZN6tavrel10scattering10multilayer12_GLOBAL__N_1L22multilayer_index_errorE": 1,
}


def defined_symbols(*options):
    listed = subprocess.run(["nm", "--defined-only", *options, tavrel.core.data.__file__],
                            capture_output=True, text=True, check=True).stdout.splitlines()
    return [line.split()[-1] for line in listed if line.strip()]


@pytest.mark.skipif(shutil.which("nm") is None, reason="binutils' nm is not installed")
def test_each_unit_builds_its_own_start_up_objects_and_exports_none():
    symbols = defined_symbols()
    if not any("tavrel" in symbol for symbol in symbols):
        pytest.skip("the module carries no symbol table")
    assert {name: symbols.count(name) for name in START_UP_OBJECTS} == START_UP_OBJECTS
    exported = set(defined_symbols("-D"))
    assert not exported & set(START_UP_OBJECTS)
