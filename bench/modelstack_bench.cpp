// A model stack's value: operator()(false, false) of a stack of 100 stand-in models of 200
// points each, against a plain loop calling the same models' operator() through their
// implementations (the limit of the work), measured in the same run. A stack adds a loop and
// nothing else, so the ratio should stay close to 1.
#include "tavrel/core/model/modelstack.hpp"

#include <benchmark/benchmark.h>

#include "bench_support.hpp"

#include <cstddef>
#include <cstdio>
#include <memory>
#include <vector>

#include "tavrel/core/entities/implementation_access.hpp"
#include "tavrel/framework/polynomial_model.hpp"

namespace {

using tavrel::core::array_t;
using tavrel::core::model_t;
using tavrel::core::modelstack_t;
using tavrel::core::entities::implementation_access;

constexpr std::size_t models = 100;
constexpr std::size_t points = 200;

struct fixture {
    modelstack_t stack{std::make_unique<tavrel::core::model::modelstack_h<modelstack_t>>()};
    std::vector<model_t> held;

    fixture() {
        for (std::size_t m = 0; m < models; ++m) {
            array_t<double> coordinates(points), intensities(points);
            for (std::size_t i = 0; i < points; ++i) {
                coordinates.data()[i] = 0.01 * static_cast<double>(i);
                intensities.data()[i] = 1.0 + 0.5 * static_cast<double>(m) + 0.03 * static_cast<double>(i);
            }
            model_t model = tavrel::framework::polynomial_model({1.0, 2.0, 0.5}, -10.0, 10.0);
            implementation_access::get(model)->set_data(tavrel::data(coordinates, intensities, "", ""));
            held.push_back(model);
            implementation_access::get(stack)->add(model_t(model));
        }
    }
};

void stack_value(benchmark::State& state) {
    fixture f;
    auto& stack = *implementation_access::get(f.stack);
    for (auto _ : state) benchmark::DoNotOptimize(stack(false, false));
}
// Repeated and interleaved (see main): on a shared machine the medians are the figures to compare.
BENCHMARK(stack_value)->MinTime(0.05)->Repetitions(41)->ReportAggregatesOnly(true);

void plain_loop(benchmark::State& state) {
    fixture f;
    for (auto _ : state) {
        double sum = 0.0;
        for (const model_t& model : f.held) sum += (*implementation_access::get(model))(false, false);
        benchmark::DoNotOptimize(sum);
    }
}
BENCHMARK(plain_loop)->MinTime(0.05)->Repetitions(41)->ReportAggregatesOnly(true);

}  // namespace

int main(int argc, char** argv) {
    tavrel_bench::initialize_interleaved(argc, argv);
    tavrel_bench::timing_reporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    const double stack = reporter.median_seconds_of("stack_value"), loop = reporter.median_seconds_of("plain_loop");
    if (stack < 0 || loop <= 0) return 0;
    std::printf("\n%zu models of %zu points, medians: stack %.1f us, plain loop %.1f us\n", models, points,
                stack * 1e6, loop * 1e6);
    std::printf("stack_value / plain_loop = %.3f (goal: within 1.05x)\n", stack / loop);
    return 0;
}
