// Evaluating scattering factors. A tabulated x-ray factor (the iron table of 504 energies) at
// 4096 random wavelengths between 100 eV and 29 keV, against a minimal loop doing the same work
// on the same vectors (the energy, two lower bounds, the linear and the log-log formula) and
// against xraylib's Fi + Fii at the same energies; an 11-coefficient Cromer-Mann factor at 4096
// random q against a minimal loop and xraylib's FF_Rayl. Prints the ratios.
#include "scattering/mdb/factor_fixtures.hpp"
#include "scattering/mdb/periodictable_tables.hpp"

#include <benchmark/benchmark.h>

#include "bench_support.hpp"
#include "scattering_points.hpp"

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#ifdef TAVREL_BENCH_XRAYLIB
#include <xraylib.h>
#endif

namespace {

using tavrel_bench::point_count;
using tavrel_bench::qs;
using tavrel_bench::wavelengths;
using tavrel_test::table;

constexpr int iron = 26;

// fe.nff of the outside check's package, or a log-spaced table of its size and range.
const tavrel_test::nff_table& iron_tables() {
    static const tavrel_test::nff_table loaded = [] {
        tavrel_test::nff_table t;
#ifdef TAVREL_BENCH_XSF_DIR
        t = tavrel_test::read_nff_table(TAVREL_BENCH_XSF_DIR "/fe.nff");
#endif
        if (t.energies.empty()) {
            std::printf("fe.nff not found: a synthetic table of 504 log-spaced energies\n");
            for (int i = 0; i < 504; ++i) {
                const double e = 10 * std::pow(3e4 / 10, i / 503.0);
                t.energies.push_back(e);
                t.f1.push_back(26 - 10 / std::sqrt(e));
                t.f2.push_back(1e3 / e);
            }
        }
        return t;
    }();
    return loaded;
}

void tabulated_factor(benchmark::State& state) {
    const tavrel_test::nff_table& t = iron_tables();
    const tavrel::scattering::sf_t factor = tavrel_test::tabulated_factor(t.energies, t.f1, t.f2);
    for (auto _ : state) {
        std::complex<double> sum = 0;
        for (double wavelength : wavelengths()) sum += factor(wavelength);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(std::int64_t(state.iterations() * point_count));
}

// What the factor has to do at least: no handle, no virtual call, no checks.
void tabulated_minimal_loop(benchmark::State& state) {
    const tavrel_test::nff_table& t = iron_tables();
    const table& xs = t.energies;
    for (auto _ : state) {
        std::complex<double> sum = 0;
        for (double wavelength : wavelengths()) {
            const double x = (1.2398418743309972e-6 / wavelength) * 1e10;
            const std::size_t k = std::size_t(std::lower_bound(xs.begin(), xs.end(), x) - xs.begin());
            const double f1 = ((x - xs[k - 1]) / (xs[k] - xs[k - 1])) * (t.f1[k] - t.f1[k - 1]) + t.f1[k - 1];
            const std::size_t j = std::size_t(std::lower_bound(xs.begin(), xs.end(), x) - xs.begin());
            const double f2 = std::exp(((std::log(x) - std::log(xs[j - 1])) / (std::log(xs[j]) - std::log(xs[j - 1]))) *
                                           (std::log(t.f2[j]) - std::log(t.f2[j - 1])) +
                                       std::log(t.f2[j - 1]));
            sum += std::complex<double>(f1, -f2);
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(std::int64_t(state.iterations() * point_count));
}

// Fe's coefficients of f0_WaasKirf.dat: a1 ... a5, c, b1 ... b5.
const table iron_coefficients = {12.311098, 1.876623, 3.066177, 2.070451, 6.975185, -0.304931,
                                 5.009415,  0.014461, 18.743040, 82.767876, 0.346506};

void cromermann_factor(benchmark::State& state) {
    const tavrel::scattering::sfq_t factor = tavrel_test::cromermann_factor(iron_coefficients);
    for (auto _ : state) {
        double sum = 0;
        for (double q : qs()) sum += factor(q);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(std::int64_t(state.iterations() * point_count));
}

void cromermann_minimal_loop(benchmark::State& state) {
    const table& c = iron_coefficients;
    for (auto _ : state) {
        double sum = 0;
        for (double q : qs()) {
            const double s = q * q / 157.91367041742973;
            double f = 0;
            for (std::size_t i = 1; i <= 5; ++i) f = f + c[i - 1] * std::exp(-c[5 + i] * s);
            sum += f + c[5];
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(std::int64_t(state.iterations() * point_count));
}

#ifdef TAVREL_BENCH_XRAYLIB
// xraylib takes keV, and q as sin(theta) / lambda.
void xraylib_fi_fii(benchmark::State& state) {
    table kev;
    for (double e : tavrel_bench::energies_ev()) kev.push_back(e / 1000);
    for (auto _ : state) {
        std::complex<double> sum = 0;
        for (double e : kev) sum += std::complex<double>(Fi(iron, e, nullptr), -Fii(iron, e, nullptr));
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(std::int64_t(state.iterations() * point_count));
}

void xraylib_ff_rayl(benchmark::State& state) {
    table stol;
    for (double q : qs()) stol.push_back(q / (4 * 3.141592653589793));
    for (auto _ : state) {
        double sum = 0;
        for (double value : stol) sum += FF_Rayl(iron, value, nullptr);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(std::int64_t(state.iterations() * point_count));
}

#endif

// On a shared machine the medians of several repetitions are the figures to compare.
void register_all() {
    const std::pair<const char*, void (*)(benchmark::State&)> runs[] = {
        {"tabulated_minimal_loop", tabulated_minimal_loop},
        {"tabulated_factor", tabulated_factor},
        {"cromermann_minimal_loop", cromermann_minimal_loop},
        {"cromermann_factor", cromermann_factor},
#ifdef TAVREL_BENCH_XRAYLIB
        {"xraylib_fi_fii", xraylib_fi_fii},
        {"xraylib_ff_rayl", xraylib_ff_rayl},
#endif
    };
    for (const auto& [name, run] : runs) benchmark::RegisterBenchmark(name, run)->Repetitions(9)->ReportAggregatesOnly(true);
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    register_all();
    tavrel_bench::timing_reporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    tavrel_bench::print_per_point(reporter, "tabulated_factor", "tabulated_minimal_loop", "within 1.2");
    tavrel_bench::print_per_point(reporter, "tabulated_factor", "xraylib_fi_fii", nullptr);
    tavrel_bench::print_per_point(reporter, "cromermann_factor", "cromermann_minimal_loop", "within 1.2");
    tavrel_bench::print_per_point(reporter, "cromermann_factor", "xraylib_ff_rayl", nullptr);
    benchmark::Shutdown();
    return 0;
}
