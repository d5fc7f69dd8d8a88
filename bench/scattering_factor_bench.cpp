// Evaluating scattering factors. A tabulated x-ray factor (the iron table of 504 energies) at
// 4096 random wavelengths between 100 eV and 29 keV, against a minimal loop doing the same work
// on the same vectors (the energy, two lower bounds, the linear and the log-log formula) and
// against xraylib's Fi + Fii at the same energies; an 11-coefficient Cromer-Mann factor at 4096
// random q against a minimal loop and xraylib's FF_Rayl. Prints the ratios.
#include "scattering/mdb/factor_fixtures.hpp"

#include <benchmark/benchmark.h>

#include "bench_support.hpp"

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#ifdef TAVREL_BENCH_XRAYLIB
#include <xraylib.h>
#endif

namespace {

using tavrel_test::table;

constexpr std::size_t point_count = 4096;
constexpr int iron = 26;

struct tables {
    table energies, f1, f2;
};

// fe.nff of the outside check's package, or a log-spaced table of its size and range.
const tables& iron_tables() {
    static const tables loaded = [] {
        tables t;
#ifdef TAVREL_BENCH_FE_NFF
        std::ifstream in(TAVREL_BENCH_FE_NFF);
        std::string line;
        std::getline(in, line);
        while (std::getline(in, line)) {
            std::istringstream fields(line);
            double e = 0, a = 0, b = 0;
            if (!(fields >> e >> a >> b)) continue;
            t.energies.push_back(e);
            t.f1.push_back(a);
            t.f2.push_back(b);
        }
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

// Energies drawn uniformly, then turned into the wavelengths whose energies they are.
const table& energies_ev() {
    static const table values = [] {
        std::mt19937 engine(2024);
        std::uniform_real_distribution<double> draw(100, 29000);
        table e(point_count);
        for (double& value : e) value = draw(engine);
        return e;
    }();
    return values;
}

const table& wavelengths() {
    static const table values = [] {
        table w;
        for (double e : energies_ev()) w.push_back(12398.418743309972 / e);
        return w;
    }();
    return values;
}

void tabulated_factor(benchmark::State& state) {
    const tables& t = iron_tables();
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
    const tables& t = iron_tables();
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

const table& qs() {
    static const table values = [] {
        std::mt19937 engine(7);
        std::uniform_real_distribution<double> draw(0, 25);
        table q(point_count);
        for (double& value : q) value = draw(engine);
        return q;
    }();
    return values;
}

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
    for (double e : energies_ev()) kev.push_back(e / 1000);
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

// Nanoseconds per point, and the ratio to the reference when both ran.
void print_per_point(const tavrel_bench::timing_reporter& reporter, const char* measured, const char* reference,
                     const char* goal) {
    const double a = reporter.median_seconds_of(measured), b = reporter.median_seconds_of(reference);
    if (a < 0 || b <= 0) return;
    std::printf("%s %.1f ns, %s %.1f ns a point: ratio %.3f", measured, a / point_count * 1e9, reference,
                b / point_count * 1e9, a / b);
    if (goal != nullptr) std::printf(" (goal: %s)", goal);
    std::printf("\n");
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    register_all();
    tavrel_bench::timing_reporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    print_per_point(reporter, "tabulated_factor", "tabulated_minimal_loop", "within 1.2");
    print_per_point(reporter, "tabulated_factor", "xraylib_fi_fii", nullptr);
    print_per_point(reporter, "cromermann_factor", "cromermann_minimal_loop", "within 1.2");
    print_per_point(reporter, "cromermann_factor", "xraylib_ff_rayl", nullptr);
    benchmark::Shutdown();
    return 0;
}
