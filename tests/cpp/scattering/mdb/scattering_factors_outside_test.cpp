// Our factors against an outside reference, python3-periodictable: factors built from its
// tabulated x-ray files (xsf/*.nff: eV, f1, f2; f1 is -9999 below about 29 eV) and from its
// Cromer-Mann coefficients (xsf/f0_WaasKirf.dat), compared with the values that the package's
// own functions give. Skips when the package is not installed.
#include "support/embedded_interpreter.hpp"

#include "scattering/mdb/factor_fixtures.hpp"
#include "scattering/mdb/periodictable_tables.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace tavrel_test;

const char* const package_code = R"(
import os
import numpy as np
import periodictable
from periodictable import cromermann, nsf, xsf

data_dir = os.path.join(os.path.dirname(xsf.__file__), 'xsf')

def xray_factors(symbol, energies_kev):
    f1, f2 = periodictable.elements.symbol(symbol).xray.scattering_factors(energy=np.asarray(energies_kev))
    return [float(v) for v in f1], [float(v) for v in f2]

# f2 at the package's own tabulated energies (its keV are the file's eV times 0.001, which
# the file's eV divided by 1000 miss by a bit at many rows: next to an edge that bit shows).
def tabulated_f2(symbol):
    xray = periodictable.elements.symbol(symbol).xray
    return [float(v) for v in xray.scattering_factors(energy=xray.sftable[0])[1]]

def cromermann_coefficients(symbol):
    formula = cromermann.getCMformula(symbol)
    return [float(v) for v in formula.a] + [float(formula.c)] + [float(v) for v in formula.b]

def cromermann_values(symbol, qs):
    return [float(v) for v in np.atleast_1d(cromermann.fxrayatq(symbol, np.asarray(qs)))]

def xray_energies_kev(wavelengths):
    return [float(v) for v in xsf.xray_energy(np.asarray(wavelengths))]

def neutron_energies_mev(wavelengths):
    return [float(v) for v in nsf.neutron_energy(np.asarray(wavelengths))]
)";

PyObject* list_of(const std::vector<double>& values) {
    PyObject* const list = PyList_New(static_cast<Py_ssize_t>(values.size()));
    for (std::size_t i = 0; i < values.size(); ++i)
        PyList_SET_ITEM(list, static_cast<Py_ssize_t>(i), PyFloat_FromDouble(values[i]));
    return list;
}

std::vector<double> doubles_of(PyObject* sequence) {
    std::vector<double> values;
    for (Py_ssize_t i = 0; i < PySequence_Size(sequence); ++i) {
        PyObject* const item = PySequence_GetItem(sequence, i);
        values.push_back(PyFloat_AsDouble(item));
        Py_DECREF(item);
    }
    return values;
}

std::int64_t ulps_apart(double a, double b) {
    std::int64_t x = 0, y = 0;
    std::memcpy(&x, &a, 8);
    std::memcpy(&y, &b, 8);
    return x > y ? x - y : y - x;
}

// The package interpolates f2 linearly (up to 80% apart from ours next to edges); ours is
// linear in ln E and ln f2. The reference is that interpolation on the segment the point was
// made in, arranged as a slope. Next to an edge a segment is a fraction of an eV wide, where
// the rounding of the logarithms alone moves a result by far more than 1e-12: the reference
// takes the same logarithms of the same numbers.
double log_log_reference(double energy, double e0, double e1, double y0, double y1) {
    const double slope = (std::log(y1) - std::log(y0)) / (std::log(e1) - std::log(e0));
    return std::exp(std::log(y0) + slope * (std::log(energy) - std::log(e0)));
}

// Counts the points compared and keeps the first failure to show.
struct tally {
    std::size_t compared = 0;
    std::size_t failed = 0;
    std::string first_failure;

    void check(bool ok, const std::string& what) {
        ++compared;
        if (ok) return;
        if (failed++ == 0) first_failure = what;
    }
};

std::string describe(const std::string& label, double where, double ours, double theirs) {
    std::ostringstream text;
    text.precision(17);
    text << label << " at " << where << ": ours " << ours << ", reference " << theirs;
    return text.str();
}

class package : public testing::Test {
protected:
    void SetUp() override {
        PyObject* const module = PyImport_ImportModule("periodictable");
        if (module == nullptr) {
            PyErr_Clear();
            GTEST_SKIP() << "python3-periodictable is not installed";
        }
        Py_DECREF(module);
        m_python.run(package_code);
        m_data_dir = PyUnicode_AsUTF8(m_python["data_dir"]);
    }

    // function(arguments...) of the package code, a new reference; a Python error fails the test.
    template <class... Arguments>
    PyObject* call(const char* function, const char* format, Arguments... arguments) {
        PyObject* const result = PyObject_CallFunction(m_python[function], format, arguments...);
        if (result == nullptr) {
            PyErr_Print();
            ADD_FAILURE() << function << " failed";
        }
        return result;
    }

    std::vector<double> call_doubles(const char* function, const std::vector<double>& values,
                                     const char* symbol = nullptr) {
        PyObject* const list = list_of(values);
        PyObject* const result = symbol ? call(function, "sO", symbol, list) : call(function, "O", list);
        Py_DECREF(list);
        if (result == nullptr) return std::vector<double>(values.size(), std::nan(""));
        std::vector<double> out = doubles_of(result);
        Py_DECREF(result);
        return out;
    }

    python_namespace m_python;
    std::string m_data_dir;
};

constexpr double no_f1 = -9999;

TEST_F(package, tabulated_xray_factors_match_its_tables) {
    const std::vector<nff_table> tables = read_nff_tables(m_data_dir);
    ASSERT_GT(tables.size(), 80u) << m_data_dir;
    const xsf conversion;
    tally f1_between, f2_between, f2_at;
    std::size_t out_of_order_pairs = 0;

    for (const nff_table& t : tables) {
        const std::size_t n = t.energies.size();
        const sf_t factor = tabulated_factor<xsf>(t.energies, t.f1, t.f2);

        // The package assumes increasing energies: segments next to a pair out of order are
        // left out of the comparison, but our factor is evaluated there too.
        std::vector<bool> near_disorder(n, false);
        for (std::size_t i = 0; i + 1 < n; ++i) {
            if (t.energies[i + 1] > t.energies[i]) continue;
            ++out_of_order_pairs;
            for (std::size_t j = (i == 0 ? 0 : i - 1); j <= std::min(n - 1, i + 2); ++j) near_disorder[j] = true;
        }

        // Points inside segments, reached through a wavelength, as a query reaches them.
        std::vector<double> wavelengths, energies_ev, energies_kev;
        std::vector<std::size_t> segments;
        for (std::size_t i = 0; i + 1 < n; ++i) {
            const double e0 = t.energies[i], e1 = t.energies[i + 1];
            for (double fraction : {0.125, 0.5, 0.875}) {
                const double wavelength = 12398.418743309972 / (e0 + fraction * (e1 - e0));
                const double energy = conversion.wl2en(wavelength);
                if (near_disorder[i] || near_disorder[i + 1]) {
                    EXPECT_NO_THROW(factor(wavelength)) << t.symbol << " at " << energy << " eV";
                    continue;
                }
                if (!(energy > e0 && energy < e1)) continue;
                wavelengths.push_back(wavelength);
                energies_ev.push_back(energy);
                energies_kev.push_back(energy / 1000);
                segments.push_back(i);
            }
        }
        PyObject* const query = list_of(energies_kev);
        PyObject* const pair = call("xray_factors", "sO", t.symbol.c_str(), query);
        Py_DECREF(query);
        ASSERT_NE(pair, nullptr);
        const std::vector<double> package_f1 = doubles_of(PyTuple_GetItem(pair, 0));
        Py_DECREF(pair);

        for (std::size_t p = 0; p < wavelengths.size(); ++p) {
            const std::size_t i = segments[p];
            const std::complex<double> value = factor(wavelengths[p]);
            const double energy = energies_ev[p];
            if (t.f1[i] != no_f1 && t.f1[i + 1] != no_f1) {
                // f1 crosses zero in many tables: measured against the segment's size.
                const double scale = std::max(std::abs(t.f1[i]), std::abs(t.f1[i + 1]));
                f1_between.check(std::abs(value.real() - package_f1[p]) <= 1e-12 * scale,
                                 describe(t.symbol + " f1", energy, value.real(), package_f1[p]));
            }
            const double reference = log_log_reference(energy, t.energies[i], t.energies[i + 1], t.f2[i], t.f2[i + 1]);
            f2_between.check(std::abs(-value.imag() - reference) <= 1e-12 * reference,
                             describe(t.symbol + " f2", energy, -value.imag(), reference));
        }

        PyObject* const stored = call("tabulated_f2", "s", t.symbol.c_str());
        ASSERT_NE(stored, nullptr);
        const std::vector<double> package_f2 = doubles_of(stored);
        Py_DECREF(stored);
        ASSERT_EQ(package_f2.size(), n) << t.symbol;
        for (std::size_t k = 0; k < n; ++k) {
            if (near_disorder[k]) continue;
            const double ours = tavrel::log_interpolate(t.energies[k], t.energies, t.f2, true);
            f2_at.check(std::abs(ours - package_f2[k]) <= 1e-12 * std::abs(package_f2[k]),
                        describe(t.symbol + " tabulated f2", t.energies[k], ours, package_f2[k]));
        }
    }

    EXPECT_EQ(out_of_order_pairs, 1u) << "si.nff holds one pair of energies out of order";
    EXPECT_GT(f1_between.compared, 50000u);
    EXPECT_EQ(f1_between.failed, 0u) << f1_between.first_failure;
    EXPECT_EQ(f2_between.failed, 0u) << f2_between.first_failure;
    EXPECT_EQ(f2_at.failed, 0u) << f2_at.first_failure;
}

// The coefficients as the shared reader takes them from the file are the package's own.
TEST_F(package, cromermann_factors_match_fxrayatq) {
    const std::vector<cromermann_entry> entries = read_cromermann_entries(m_data_dir);
    ASSERT_EQ(entries.size(), 211u) << m_data_dir;

    std::vector<double> qs;
    for (int i = 0; i <= 500; ++i) qs.push_back(0.05 * i);
    tally values;
    for (const cromermann_entry& entry : entries) {
        const std::string& symbol = entry.label;
        PyObject* const list = call("cromermann_coefficients", "s", symbol.c_str());
        ASSERT_NE(list, nullptr) << symbol;
        const table coefficients = doubles_of(list);
        Py_DECREF(list);
        ASSERT_EQ(coefficients.size(), 11u) << symbol;
        EXPECT_EQ(entry.coefficients, coefficients) << symbol;
        const sfq_t factor = cromermann_factor(coefficients);
        const std::vector<double> expected = call_doubles("cromermann_values", qs, symbol.c_str());
        ASSERT_EQ(expected.size(), qs.size()) << symbol;
        for (std::size_t i = 0; i < qs.size(); ++i) {
            const double ours = factor(qs[i]);
            values.check(std::abs(ours - expected[i]) <= 1e-12, describe(symbol, qs[i], ours, expected[i]));
        }
    }
    EXPECT_EQ(values.failed, 0u) << values.first_failure;
}

TEST_F(package, energy_constants_match_within_two_ulps) {
    std::vector<double> wavelengths = {1.0, 1.54, 4.0};
    for (int i = 1; i <= 300; ++i) wavelengths.push_back(0.1 * i);
    const std::vector<double> xray_kev = call_doubles("xray_energies_kev", wavelengths);
    const std::vector<double> neutron_mev = call_doubles("neutron_energies_mev", wavelengths);
    const xsf xray;
    const nsf neutron;
    tally energies;
    for (std::size_t i = 0; i < wavelengths.size(); ++i) {
        const double ours_kev = xray.wl2en(wavelengths[i]) / 1000;
        const double ours_mev = neutron.wl2en(wavelengths[i]) * 1000;
        energies.check(ulps_apart(ours_kev, xray_kev[i]) <= 2, describe("x-ray keV", wavelengths[i], ours_kev, xray_kev[i]));
        energies.check(ulps_apart(ours_mev, neutron_mev[i]) <= 2,
                       describe("neutron meV", wavelengths[i], ours_mev, neutron_mev[i]));
    }
    EXPECT_EQ(energies.failed, 0u) << energies.first_failure;
}

}  // namespace
