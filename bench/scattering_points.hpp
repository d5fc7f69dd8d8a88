// The points the scattering-factor benchmarks evaluate at, the same in every program: 4096
// energies drawn uniformly between 100 eV and 29 keV with the wavelengths whose energies they
// are, and 4096 values of q drawn uniformly up to 25 per angstrom; and how their figures are
// printed.
#pragma once

#include <cstdio>
#include <random>
#include <vector>

#include "bench_support.hpp"

namespace tavrel_bench {

constexpr std::size_t point_count = 4096;

inline const std::vector<double>& energies_ev() {
    static const std::vector<double> values = [] {
        std::mt19937 engine(2024);
        std::uniform_real_distribution<double> draw(100, 29000);
        std::vector<double> e(point_count);
        for (double& value : e) value = draw(engine);
        return e;
    }();
    return values;
}

inline const std::vector<double>& wavelengths() {
    static const std::vector<double> values = [] {
        std::vector<double> w;
        for (double e : energies_ev()) w.push_back(12398.418743309972 / e);
        return w;
    }();
    return values;
}

inline const std::vector<double>& qs() {
    static const std::vector<double> values = [] {
        std::mt19937 engine(7);
        std::uniform_real_distribution<double> draw(0, 25);
        std::vector<double> q(point_count);
        for (double& value : q) value = draw(engine);
        return q;
    }();
    return values;
}

// Nanoseconds per point of both, and their ratio, when both ran.
inline void print_per_point(const timing_reporter& reporter, const char* measured, const char* reference,
                            const char* goal) {
    const double a = reporter.median_seconds_of(measured), b = reporter.median_seconds_of(reference);
    if (a < 0 || b <= 0) return;
    std::printf("%s %.1f ns, %s %.1f ns a point: ratio %.3f", measured, a / point_count * 1e9, reference,
                b / point_count * 1e9, a / b);
    if (goal != nullptr) std::printf(" (goal: %s)", goal);
    std::printf("\n");
}

}  // namespace tavrel_bench
