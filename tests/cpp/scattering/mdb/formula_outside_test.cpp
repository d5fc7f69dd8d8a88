// The formula reader against two outside readers of chemical formulas: python3-periodictable
// (periodictable.formula, whose groups, isotopes "[A]", charges "{n+}" and '+' are close to
// ours) and python3-xraylib (CompoundParser). For formulas that both read alike, our components
// summed per (symbol, isotope, charge) equal the package's atom counts. Known differences are
// left out: periodictable reads "2H2 O" as H 4, O 2 and refuses "2(SiO2)3", "H0" and a trailing
// '+'; xraylib refuses '+', blanks, isotopes, charges and leading multipliers (and reads ".5H"
// as one H). Each package's cases skip when it is not installed.
#include "support/embedded_interpreter.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "tavrel/scattering/mdb/formula.hpp"

namespace {

using key = std::tuple<std::string, std::int32_t, std::int32_t>;  // symbol, isotope, charge
using atom_counts = std::map<key, double>;

atom_counts ours(const std::string& formula) {
    // The whole text must be a valid formula, not only a leading sequence of it.
    EXPECT_NO_THROW(tavrel::scattering::mdb::formula_elements(formula)) << formula;
    tavrel::scattering::mdb::formula_cursor cursor(formula);
    atom_counts counts;
    for (const auto& c : tavrel::scattering::mdb::parse_formula_sequence(cursor))
        counts[key(c.symbol, c.isotope, c.ion)] += c.count;
    return counts;
}

const char* const package_code = R"(
def periodictable_atoms(text):
    from periodictable import core, formula
    result = []
    for atom, count in formula(text).atoms.items():
        charge = 0
        if isinstance(atom, core.Ion):
            charge, atom = atom.charge, atom.element
        isotope = 0
        if isinstance(atom, core.Isotope):
            isotope, atom = atom.isotope, atom.element
        result.append((atom.symbol, isotope, charge, float(count)))
    return result

def xraylib_atoms(text):
    import xraylib
    data = xraylib.CompoundParser(text)
    return [(xraylib.AtomicNumberToSymbol(z), 0, 0, float(n)) for z, n in zip(data['Elements'], data['nAtoms'])]
)";

class outside_reader : public testing::TestWithParam<const char*> {
protected:
    // The atom counts the package code's function gives for the formula; a Python error fails.
    atom_counts theirs(const char* function, const std::string& formula) {
        tavrel_test::python_namespace python;
        python.run(package_code);
        PyObject* const result = PyObject_CallFunction(python[function], "s", formula.c_str());
        atom_counts counts;
        if (result == nullptr) {
            PyErr_Print();
            ADD_FAILURE() << function << " failed on " << formula;
            return counts;
        }
        for (Py_ssize_t i = 0; i < PyList_Size(result); ++i) {
            const char* symbol = nullptr;
            int isotope = 0, charge = 0;
            double count = 0;
            if (!PyArg_ParseTuple(PyList_GetItem(result, i), "siid", &symbol, &isotope, &charge, &count)) {
                PyErr_Print();
                ADD_FAILURE() << "unexpected atom from " << function;
                continue;
            }
            counts[key(symbol, isotope, charge)] += count;
        }
        Py_DECREF(result);
        return counts;
    }

    static bool importable(const char* module) {
        PyObject* const imported = PyImport_ImportModule(module);
        if (imported == nullptr) {
            PyErr_Clear();
            return false;
        }
        Py_DECREF(imported);
        return true;
    }
};

void expect_same_counts(const atom_counts& ours, const atom_counts& theirs, const std::string& formula) {
    ASSERT_EQ(ours.size(), theirs.size()) << formula;
    for (auto a = ours.begin(), b = theirs.begin(); a != ours.end(); ++a, ++b) {
        EXPECT_EQ(a->first, b->first) << formula;
        EXPECT_NEAR(a->second, b->second, 1e-12 * std::max(1.0, std::fabs(b->second)))
            << formula << ": " << std::get<0>(a->first);
    }
}

class periodictable_reader : public outside_reader {};

TEST_P(periodictable_reader, counts_the_same_atoms) {
    if (!importable("periodictable")) GTEST_SKIP() << "python3-periodictable is not installed";
    expect_same_counts(ours(GetParam()), theirs("periodictable_atoms", GetParam()), GetParam());
}

INSTANTIATE_TEST_SUITE_P(formulas, periodictable_reader,
                         testing::Values("Fe2O3", "SiO2", "H2O", "Ca(HCO3)2", "CuSO4(H2O)5", "((CH3)2)3", "2H2O",
                                         "2 H2O", "(SiO2)3", "OHO", "H2.5", "C6H5.5", "H0.5", ".5H", "H2 .5O",
                                         "(H2O)0.5", "H[2]2O", "Fe[57]2O3", "Fe{3+}2O{2-}3", "Cl{-}", "Na{+}Cl{-}",
                                         "Fe[56]{2+}3", "H2O+NaCl", "H2O + NaCl", "H2O NaCl",
                                         "(NH4)2Fe(SO4)2(H2O)6"));

class xraylib_reader : public outside_reader {};

TEST_P(xraylib_reader, counts_the_same_atoms) {
    if (!importable("xraylib")) GTEST_SKIP() << "python3-xraylib is not installed";
    expect_same_counts(ours(GetParam()), theirs("xraylib_atoms", GetParam()), GetParam());
}

INSTANTIATE_TEST_SUITE_P(formulas, xraylib_reader,
                         testing::Values("Fe2O3", "SiO2", "H2O", "Ca(HCO3)2", "CuSO4(H2O)5", "((CH3)2)3", "(SiO2)3",
                                         "OHO", "C6H5.5", "H0.5", "Fe2O3NaCl", "Al2(SO4)3", "(H2O)0.5",
                                         "(NH4)2Fe(SO4)2(H2O)6"));

}  // namespace
