// The database's answers against an outside reference, python3-periodictable: element records
// built from the package's data (its tabulated f1 and f2, its Cromer-Mann coefficients, its
// masses and the coherent neutron scattering lengths b_c of elements and isotopes, as constant
// factors), materials from our formula reader, and the scattering length densities worked out
// from the queries compared with the package's xray_sld and neutron_sld; the query at q
// compared with ((f1 + f0) - Z) r_e from the package's f1 and fxrayatq. Skips when the package
// is not installed.
#include "support/embedded_interpreter.hpp"

#include "scattering/mdb/factor_fixtures.hpp"
#include "scattering/mdb/periodictable_tables.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tavrel/core/entities/implementation_access.hpp"
#include "tavrel/framework/source.hpp"
#include "tavrel/scattering/mdb/mdb.hpp"

namespace {

using namespace tavrel_test;
using tavrel::core::entities::implementation_access;
using tavrel::scattering::mdb_t;
using tavrel::scattering::source_t;
using tavrel::scattering::mdb::abc_mdbi_h;
using tavrel::scattering::mdb::element_t;
using database = tavrel::scattering::mdb::mdbh_h<mdb_t>;

// The helpers return plain floats, tuples and lists, so the C++ side can read them with
// PyFloat_AsDouble and PyArg_ParseTuple without knowing numpy types. Energies go in as keV,
// wavelengths as Å. From neutron_sld and f1 just the first component of the package's result is
// kept.
const char* const package_code = R"(
import os
import periodictable
from periodictable import cromermann, xsf

data_dir = os.path.dirname(xsf.__file__) + '/xsf'

# (mass number, mass, b_c): the natural element as mass number 0, then the isotopes asked for.
def isotopes(symbol, numbers):
    element = periodictable.elements.symbol(symbol)
    rows = [(0, float(element.mass), float(element.neutron.b_c))]
    for number in numbers:
        rows.append((number, float(element[number].mass), float(element[number].neutron.b_c)))
    return rows

def xray_sld(formula, density, energy_kev):
    real, imaginary = periodictable.xray_sld(formula, density=density, energy=energy_kev)
    return float(real), float(imaginary)

def neutron_sld(formula, density, wavelength):
    return float(periodictable.neutron_sld(formula, density=density, wavelength=wavelength)[0])

def f1(symbol, energy_kev):
    return float(periodictable.elements.symbol(symbol).xray.scattering_factors(energy=energy_kev)[0])

def f0(label, q):
    return float(cromermann.fxrayatq(label, q))
)";

constexpr double avogadro = 6.02214076e23;
// Times 1e-05 this is the length in Å that one electron contributes, the unit the database's
// factors come in.
constexpr double r_e = 2.8179402894;  // fm

class package : public testing::Test {
protected:
    // The import is tried by itself first because package_code imports the package too, and there
    // a missing one would be an error instead of a skip. GTEST_SKIP leaves SetUp at once and the
    // test body does not run, so no test sees a half-filled database.
    void SetUp() override {
        PyObject* const module = PyImport_ImportModule("periodictable");
        if (module == nullptr) {
            // The failed import leaves a Python exception pending, which would disturb later calls
            // into the same interpreter.
            PyErr_Clear();
            GTEST_SKIP() << "python3-periodictable is not installed";
        }
        Py_DECREF(module);
        m_python.run(package_code);
        m_data_dir = PyUnicode_AsUTF8(m_python["data_dir"]);
        m_tables = read_nff_tables(m_data_dir);

        // The records of the package's tables, with the masses and neutron factors of the
        // elements and isotopes that the formulas below name.
        tavrel::scattering::mdb::element_db_t elements = periodictable_elements(m_data_dir);
        // Every symbol gets its natural row, mass number 0; the lists name extra isotopes.
        // Hydrogen needs 2 for H[2]2O. A formula added to the materials needs its elements and
        // isotopes here as well.
        const std::vector<std::pair<const char*, std::vector<int>>> neutron_data = {
            {"H", {2}}, {"O", {}}, {"Si", {}}, {"Fe", {}}};
        for (const auto& [symbol, numbers] : neutron_data) {
            PyObject* const numbers_list = PyList_New(0);
            for (int number : numbers) {
                PyObject* const item = PyLong_FromLong(number);
                PyList_Append(numbers_list, item);
                // PyList_Append takes its own reference, unlike PyList_SET_ITEM, so ours has to be
                // dropped.
                Py_DECREF(item);
            }
            PyObject* const rows = call("isotopes", "sO", symbol, numbers_list);
            Py_DECREF(numbers_list);
            ASSERT_NE(rows, nullptr);
            for (Py_ssize_t i = 0; i < PyList_Size(rows); ++i) {
                int number = 0;
                double mass = 0, b_c = 0;
                // PyArg_ParseTuple writes through these pointers, so "idd" must match one int and
                // two doubles exactly. The row itself is borrowed from the list, which is why rows
                // is released after the loop.
                ASSERT_TRUE(PyArg_ParseTuple(PyList_GetItem(rows, i), "idd", &number, &mass, &b_c));
                // b_c becomes a real constant factor with no absorption part. Narrowing the mass
                // to float costs a relative error of at most about 6e-8, well inside the 1e-6 that
                // the comparisons allow.
                implementation_access::get(elements.at(symbol))
                    ->add_isotope(number, static_cast<float>(mass), constant_factor({b_c, 0}));
            }
            Py_DECREF(rows);
        }
        for (auto& [symbol, record] : elements) impl().add_element(symbol, record);
    }

    // Gives a new reference, or null after recording a failure. The arguments pass through C
    // varargs unconverted, so each must already have the type its format letter names: an int
    // passed for "d" would be undefined behaviour.
    template <class... Arguments>
    PyObject* call(const char* function, const char* format, Arguments... arguments) {
        PyObject* const result = PyObject_CallFunction(m_python[function], format, arguments...);
        if (result == nullptr) {
            PyErr_Print();
            ADD_FAILURE() << function << " failed";
        }
        return result;
    }

    // Both numbers are always passed; with a format such as "sd" the surplus b is ignored. A
    // failed call gives NaN, which no EXPECT_LE or EXPECT_NEAR accepts, so the comparison fails
    // too.
    double call_double(const char* function, const char* format, const char* text, double a, double b = 0) {
        PyObject* const result = call(function, format, text, a, b);
        if (result == nullptr) return std::nan("");
        const double value = PyFloat_AsDouble(result);
        Py_DECREF(result);
        return value;
    }

    abc_mdbi_h& impl() { return *implementation_access::get(m_db); }

    // Σ count · b · density · N_A / M, with M = Σ count · mass: in 10⁻⁶ Å⁻² (density in g/cm³,
    // which is 1e-24 g/Å³).
    std::complex<double> sld(const std::string& formula, double density, const source_t& source) {
        // The record is kept in a named variable so that it outlives the walk over its elements.
        const auto record = impl().formula_to_record(formula, density);
        std::complex<double> length = 0;
        double molar_mass = 0;
        for (const element_t& e : implementation_access::get(record)->elements()) {
            // Occupation does not enter the sums below, so they hold only for fully occupied
            // sites.
            EXPECT_EQ(e.occupation, 1.0f) << formula;
            length += double(e.repeats) * impl().scattering_factor(e, source);
            molar_mass += double(e.repeats) * double(impl().mass(e));
        }
        // For H2O at 1.0 g/cm³, M is about 18.015, and 1.0 · 6.02214076e23 / 18.015 · 1e-24 gives
        // about 0.0334 molecules per Å³. Times a length in Å that is Å⁻², and 1e6 brings it to the
        // package's unit.
        return length * (density * avogadro / molar_mass * 1e-24) * 1e6;
    }

    // The symbol must be in the tables, since the search result is dereferenced unchecked. The
    // reference points into m_tables.
    const nff_table& table_of(const std::string& symbol) const {
        return *std::find_if(m_tables.begin(), m_tables.end(), [&](const nff_table& t) { return t.symbol == symbol; });
    }

    // Tabulated energies that all the elements share, above the range without f1, taken at
    // about even steps from the list.
    table shared_energies(const std::vector<std::string>& symbols, std::size_t wanted) const {
        // Energies are matched by exact equality of doubles. The first symbol is also intersected
        // with itself, so the 100 eV limit applies even to a single symbol.
        std::set<double> shared(table_of(symbols[0]).energies.begin(), table_of(symbols[0]).energies.end());
        for (const std::string& symbol : symbols) {
            const table& e = table_of(symbol).energies;
            std::set<double> both;
            for (double energy : e)
                if (shared.count(energy) != 0 && energy > 100) both.insert(energy);
            shared = both;
        }
        const table all(shared.begin(), shared.end());
        table picked;
        // Takes both ends: 100 shared energies and 12 wanted give indices 0, 9, 18 up to 99. A
        // list shorter than wanted repeats entries, and an empty one gives an empty result, which
        // the caller's size check catches. wanted must be at least 2, because wanted - 1 is the
        // divisor.
        for (std::size_t i = 0; i < wanted && !all.empty(); ++i) picked.push_back(all[i * (all.size() - 1) / (wanted - 1)]);
        return picked;
    }

    python_namespace m_python;
    std::string m_data_dir;
    std::vector<nff_table> m_tables;
    mdb_t m_db{std::make_unique<database>()};
};

struct material {
    const char* formula;      // ours and the package's
    double density;           // g/cm³
    // Names every element of the formula without isotope marks, as the x-ray tables go by element.
    std::vector<std::string> symbols;
};

const material materials[] = {
    {"SiO2", 2.2, {"Si", "O"}},
    {"H2O", 1.0, {"H", "O"}},
    {"H[2]2O", 1.107, {"H", "O"}},
};

// A reference of zero gives infinity or NaN, and either fails the EXPECT_LE.
double relative(double ours, double theirs) { return std::abs(ours - theirs) / std::abs(theirs); }

std::string describe(const material& m, const char* what, double at, double ours, double theirs) {
    std::ostringstream text;
    text.precision(17);
    text << m.formula << " " << what << " at " << at << ": ours " << ours << ", package " << theirs;
    return text.str();
}

// At a tabulated energy the two ways of interpolating f2 meet at the stored value, so the
// imaginary parts can be compared as well. Our factor is f1 - i f2, hence the sign change on
// ours.imag().
TEST_F(package, xray_slds_match_xray_sld_at_tabulated_energies) {
    for (const material& m : materials) {
        const table energies = shared_energies(m.symbols, 12);
        ASSERT_EQ(energies.size(), 12u) << m.formula;
        for (double energy : energies) {
            // The last argument selects the radiation: 0 for the x-ray tests, 1 for the neutron
            // test.
            const source_t source = tavrel::framework::source(12398.418743309972 / energy, "A", 0);
            const std::complex<double> ours = sld(m.formula, m.density, source);
            PyObject* const pair = call("xray_sld", "sdd", m.formula, m.density, energy / 1000);
            ASSERT_NE(pair, nullptr);
            const double real = PyFloat_AsDouble(PyTuple_GetItem(pair, 0));
            const double imaginary = PyFloat_AsDouble(PyTuple_GetItem(pair, 1));
            Py_DECREF(pair);
            EXPECT_LE(relative(ours.real(), real), 1e-6) << describe(m, "real", energy, ours.real(), real);
            EXPECT_LE(relative(-ours.imag(), imaginary), 1e-6) << describe(m, "imaginary", energy, -ours.imag(), imaginary);
        }
    }
}

// Between tabulated energies only the real part is the same interpolation as the package's.
TEST_F(package, xray_sld_real_parts_match_between_tabulated_energies) {
    for (const material& m : materials)
        for (double wavelength : {0.7093, 1.5406, 4.5, 12.0}) {
            // Given in nm to take the unit conversion along: 1.5406 Å goes in as 0.15406 nm, while
            // the package gets about 8.048 keV.
            const std::complex<double> ours = sld(m.formula, m.density, tavrel::framework::source(wavelength / 10, "nm", 0));
            const double energy_kev = 12.398418743309972 / wavelength;
            PyObject* const pair = call("xray_sld", "sdd", m.formula, m.density, energy_kev);
            ASSERT_NE(pair, nullptr);
            const double real = PyFloat_AsDouble(PyTuple_GetItem(pair, 0));
            Py_DECREF(pair);
            EXPECT_LE(relative(ours.real(), real), 1e-6) << describe(m, "real", wavelength, ours.real(), real);
        }
}

// Our factors are constants, so both wavelengths should give the same density. The heavy water
// case depends on the isotope's own mass and b_c.
TEST_F(package, neutron_slds_match_neutron_sld) {
    for (const material& m : materials)
        for (double wavelength : {1.8, 4.75}) {
            const std::complex<double> ours = sld(m.formula, m.density, tavrel::framework::source(wavelength, "A", 1));
            const double theirs = call_double("neutron_sld", "sdd", m.formula, m.density, wavelength);
            EXPECT_LE(relative(ours.real(), theirs), 1e-6) << describe(m, "real", wavelength, ours.real(), theirs);
        }
}

TEST_F(package, xray_factors_at_q_match_fxrayatq_with_f1) {
    struct iron {
        const char* label;
        int charge;
    };
    for (const iron ion : {iron{"Fe", 0}, iron{"Fe2+", 2}, iron{"Fe3+", 3}})
        for (double energy : {5000.0, 8047.8, 17479.3})
            for (double q : {0.0, 0.5, 2.0, 6.0, 12.0}) {
                element_t e;
                e.name = "Fe";
                e.ion = ion.charge;
                const source_t source = tavrel::framework::source(12398.418743309972 / energy, "A", 0);
                const std::complex<double> ours = impl().scattering_factor(e, q, source);
                const double f1 = call_double("f1", "sd", "Fe", energy / 1000);
                const double f0 = call_double("f0", "sd", ion.label, q);
                // f1 and f0 both count the electrons, so Z = 26 is taken off once, for the ions
                // too. At q = 0, f0 of Fe2+ is close to 24, which leaves about f1 - 2.
                const double reference = ((f1 + f0) - 26) * r_e * 1e-05;
                // The tolerance is absolute, a billionth of one electron's scattering length.
                EXPECT_NEAR(ours.real(), reference, 1e-9 * r_e * 1e-05) << ion.label << " at " << energy << " eV, q " << q;
                // The q dependence touches the real part alone, so the imaginary part must equal
                // the plain query's exactly.
                EXPECT_EQ(ours.imag(), impl().scattering_factor(e, source).imag());
            }
}

}  // namespace
