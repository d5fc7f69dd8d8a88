// The rebuild of a data set's working arrays: 10^6 points with one coordinate each, errors
// derived from the intensities, a mask that keeps every other point. Compared with a minimal
// loop doing the same work into freshly allocated arrays (count the kept points, copy their
// coordinates and intensities, compute the signed square roots). Prints the ratio.
#include <benchmark/benchmark.h>

#include "bench_support.hpp"
#include <malloc.h>

#include <cmath>
#include <cstddef>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tavrel/core/data/data.hpp"

namespace {

using tavrel::core::array_t;

constexpr std::size_t point_count = 1000000;

struct inputs {
    array_t<double> coordinates{point_count};
    array_t<double> intensities{point_count};
    array_t<bool> mask{point_count};

    inputs() {
        for (std::size_t i = 0; i < point_count; ++i) {
            coordinates.data()[i] = 0.001 * static_cast<double>(i);
            // Some negative intensities, so that both signs of the root are taken.
            intensities.data()[i] = (i % 7 == 0 ? -1.0 : 1.0) * (10.0 + static_cast<double>(i % 1000));
            mask.data()[i] = i % 2 == 0;
        }
    }
};

const inputs& shared_inputs() {
    static const inputs values;
    return values;
}

// The results are kept until the next pass has made its own, as a data set keeps its working
// arrays.
void reference_loop(benchmark::State& state) {
    const inputs& in = shared_inputs();
    std::unique_ptr<double[]> kept_coordinates, kept_intensities, kept_errors;
    for (auto _ : state) {
        const bool* keep = in.mask.data();
        std::size_t kept = 0;
        for (std::size_t i = 0; i < point_count; ++i) kept += static_cast<std::size_t>(keep[i]);
        std::unique_ptr<double[]> coordinates(new double[kept]);
        std::unique_ptr<double[]> intensities(new double[kept]);
        std::unique_ptr<double[]> errors(new double[kept]);
        const double* x = in.coordinates.data();
        const double* y = in.intensities.data();
        std::size_t j = 0;
        for (std::size_t i = 0; i < point_count; ++i) {
            if (!keep[i]) continue;
            coordinates[j] = x[i];
            intensities[j] = y[i];
            errors[j] = std::copysign(std::sqrt(std::abs(y[i])), y[i]);
            ++j;
        }
        benchmark::DoNotOptimize(coordinates.get());
        benchmark::DoNotOptimize(intensities.get());
        benchmark::DoNotOptimize(errors.get());
        benchmark::ClobberMemory();
        kept_coordinates = std::move(coordinates);
        kept_intensities = std::move(intensities);
        kept_errors = std::move(errors);
    }
}

// set_mask as users call it: the check, the rebuild and the state-changed dispatch.
void data_set_mask(benchmark::State& state) {
    const inputs& in = shared_inputs();
    tavrel::core::data::data_h<tavrel::core::data_t> impl(in.coordinates, in.intensities);
    for (auto _ : state) {
        impl.set_mask(in.mask);
        benchmark::DoNotOptimize(impl.errors().data());
        benchmark::ClobberMemory();
    }
    if (impl.size() != point_count / 2) state.SkipWithError("wrong number of kept points");
}

BENCHMARK(reference_loop)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(data_set_mask)->Unit(benchmark::kMillisecond)->MinTime(1.0);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    // Both sides allocate a few megabytes per pass. glibc's default thresholds move with the
    // sizes freed so far, so one side may keep its pages while the other hands them back and
    // faults them in again on every pass; fixed thresholds make both reuse their heap.
    mallopt(M_MMAP_THRESHOLD, 64 << 20);
    mallopt(M_TRIM_THRESHOLD, 256 << 20);
    tavrel_bench::timing_reporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.print_ratio("data_set_mask/min_time:1.000", "reference_loop/min_time:1.000", "within 1.5");
    benchmark::Shutdown();
    return 0;
}
