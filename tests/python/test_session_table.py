"""The data module's exported session entity table, read through the dynamic loader as the
framework's other modules read it: its rows name the handle types of the table in order, and each
type id is the standard library's hash of the type's mangled name."""

import ctypes
import shutil
import subprocess

import pytest

import tavrel.core.data

# The handle type of each row, in table order, as c++filt -t prints it without blanks.
ROW_TYPES = [
    "tavrel::core::parameter_t",
    "tavrel::core::constraint_t",
    "tavrel::core::functor_t<double>",
    "tavrel::core::functor_t<std::complex<double>>",
    "tavrel::core::functor_t<bool>",
    "tavrel::core::data_t",
    "tavrel::core::datastack_t",
    "tavrel::core::model_t",
    "tavrel::core::modelstack_t",
    "tavrel::core::optimizer_t",
    "tavrel::core::regressor_t",
    "tavrel::core::cost_t",
    "tavrel::scattering::source_t",
    "tavrel::scattering::material_t",
    "tavrel::scattering::layer_t",
    "tavrel::scattering::multilayer_t",
    "tavrel::scattering::layerstack_t",
    "tavrel::scattering::roughness_t",
    "tavrel::scattering::shape_t",
    "tavrel::scattering::geometry_t",
    "tavrel::scattering::unitcell_t",
    "tavrel::scattering::mdb_t",
]

WORDS_PER_ROW = 6  # type, type_id, store, save, load, iface_cast


def mangled(name):
    return f"_ZN6tavrel4core9workspace{len(name)}{name}E"


TABLE = mangled("session_entity_serializers")
COUNT = mangled("session_entity_serializer_count")


@pytest.fixture(scope="module")
def rows():
    module = ctypes.CDLL(tavrel.core.data.__file__)
    count = ctypes.c_uint64.in_dll(module, COUNT).value
    table = (ctypes.c_uint64 * (WORDS_PER_ROW * count)).in_dll(module, TABLE)
    return [list(table[i * WORDS_PER_ROW:(i + 1) * WORDS_PER_ROW]) for i in range(count)]


def type_name(row):
    """The mangled name held by the row's std::type_info (its second word)."""
    name_pointer = ctypes.c_void_p.from_address(row[0] + ctypes.sizeof(ctypes.c_void_p)).value
    return ctypes.string_at(name_pointer).decode()


def test_the_table_holds_22_rows_with_all_their_functions(rows):
    assert len(rows) == len(ROW_TYPES) == 22
    for row in rows:
        assert all(row[2:]), "every row has all four functions"
    assert len({row[1] for row in rows}) == len(rows)


def test_each_type_id_is_the_hash_of_the_types_mangled_name(rows):
    libstdcxx = ctypes.CDLL("libstdc++.so.6")
    hash_bytes = libstdcxx._ZSt11_Hash_bytesPKvmm
    hash_bytes.restype = ctypes.c_size_t
    hash_bytes.argtypes = [ctypes.c_char_p, ctypes.c_size_t, ctypes.c_size_t]
    for row in rows:
        name = type_name(row).lstrip("*").encode()
        assert row[1] == hash_bytes(name, len(name), 0xC70F6907), name


@pytest.mark.skipif(shutil.which("c++filt") is None, reason="binutils' c++filt is not installed")
def test_the_rows_name_the_handle_types_in_table_order(rows):
    names = [type_name(row) for row in rows]
    demangled = subprocess.run(["c++filt", "-t", *names], capture_output=True, text=True, check=True).stdout.split("\n")
    assert [line.replace(" ", "") for line in demangled[: len(rows)]] == ROW_TYPES


@pytest.mark.skipif(shutil.which("nm") is None, reason="binutils' nm is not installed")
def test_the_module_exports_the_table_and_its_count_and_nothing_else_of_its_unit():
    listed = subprocess.run(["nm", "-D", "--defined-only", tavrel.core.data.__file__],
                            capture_output=True, text=True, check=True).stdout.split()
    assert TABLE in listed and COUNT in listed
    # Nothing else of the workspace leaves the module: the rows' functions stay private.
    assert sorted(symbol for symbol in listed if "9workspace" in symbol) == sorted([TABLE, COUNT])


@pytest.mark.skipif(shutil.which("nm") is None, reason="binutils' nm is not installed")
def test_the_count_is_read_only_and_the_table_holds_22_rows_of_six_words():
    listed = subprocess.run(["nm", "-D", "-S", "--defined-only", tavrel.core.data.__file__],
                            capture_output=True, text=True, check=True).stdout.splitlines()
    # address, size, kind, name
    symbols = {fields[3]: (int(fields[1], 16), fields[2]) for fields in map(str.split, listed) if len(fields) == 4}
    assert symbols[COUNT] == (8, "R"), "a constant in a read-only section"
    assert symbols[TABLE][0] == 22 * WORDS_PER_ROW * 8 == 1056
