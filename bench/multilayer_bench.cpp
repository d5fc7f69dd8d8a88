// The multilayer sample against the least its work needs, measured in the same run:
// - total_thickness() of 100 stacks of 10 layers, against a loop that reads the same 1000
//   thickness parameters and 100 repeat counts through their handles (and, to tell the sample's
//   own share from its stacks' and layers', against a loop over the stacks' own totals);
// - a thickness parameter's value change reaching a listener on the sample through its layer,
//   its stack and the sample, against the same change climbing a bare chain of three bound
//   implementations of the entity model.
// The start-up list first: it defines this program's multilayer index error.
#include "support/startup_list.hpp"

#include <benchmark/benchmark.h>

#include "bench_support.hpp"

#include <cstddef>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

#include "tavrel/core/entities/entity_i.hpp"
#include "tavrel/core/entities/eventdispatchert.hpp"
#include "tavrel/core/entities/implementation_access.hpp"
#include "tavrel/framework/sample_model_handlers.hpp"
#include "tavrel/scattering/multilayer/multilayer.hpp"

namespace {

using tavrel::core::parameter_t;
using tavrel::core::setting_t;
using tavrel::core::entities::implementation_access;

constexpr int stack_count = 100;
constexpr int layers_per_stack = 10;

// The sample, and the parameters and counts it is built from, in the same order.
struct sample_of_stacks {
    std::vector<std::vector<parameter_t>> thicknesses;
    std::vector<setting_t> counts;
    tavrel::scattering::multilayer_t sample =
        tavrel::multilayer(tavrel::framework::layer(tavrel::framework::parameter(1, 0, 10)),
                           tavrel::framework::layer(tavrel::framework::parameter(1, 0, 10)));

    sample_of_stacks() {
        for (int stack = 0; stack < stack_count; ++stack) {
            std::vector<parameter_t> parameters;
            std::vector<tavrel::scattering::layer_t> layers;
            for (int layer = 0; layer < layers_per_stack; ++layer) {
                parameters.push_back(tavrel::framework::parameter(1.0 + layer, 0, 100));
                layers.push_back(tavrel::framework::layer(parameters.back()));
            }
            counts.push_back(tavrel::framework::repeat_count(1 + stack % 3));
            thicknesses.push_back(std::move(parameters));
            impl().add(tavrel::scattering::layerstack_t(
                std::make_unique<tavrel::framework::layerstack_h>(counts.back(), std::move(layers))));
        }
    }

    tavrel::scattering::multilayer::abc_multilayer_i& impl() { return *implementation_access::get(sample); }
};

// One sample for every benchmark, so that all of them read the same objects at the same
// addresses: the heap layout, not the code, would otherwise decide much of the difference.
sample_of_stacks& shared_sample() {
    static sample_of_stacks built;
    return built;
}

void thickness_reference_loop(benchmark::State& state) {
    sample_of_stacks& built = shared_sample();
    for (auto _ : state) {
        double total = 0.0;
        for (std::size_t stack = 0; stack < built.counts.size(); ++stack) {
            double sum = 0.0;
            for (const parameter_t& thickness : built.thicknesses[stack])
                sum = implementation_access::get(thickness)->value() + sum;
            total = total + static_cast<double>(built.counts[stack].get<int>()) * sum;
        }
        benchmark::DoNotOptimize(total);
    }
}
BENCHMARK(thickness_reference_loop)->Repetitions(9)->ReportAggregatesOnly(true);

// What the sample's own loop adds: the same stacks asked for their totals directly.
void stack_totals_loop(benchmark::State& state) {
    sample_of_stacks& built = shared_sample();
    std::vector<tavrel::scattering::layerstack_t> stacks;
    for (unsigned long index = 0; index < built.impl().size(); ++index) stacks.push_back(built.impl().get(index));
    for (auto _ : state) {
        double total = 0.0;
        for (const tavrel::scattering::layerstack_t& stack : stacks)
            total = total + implementation_access::get(stack)->total_thickness();
        benchmark::DoNotOptimize(total);
    }
}
BENCHMARK(stack_totals_loop)->Repetitions(9)->ReportAggregatesOnly(true);

void multilayer_total_thickness(benchmark::State& state) {
    sample_of_stacks& built = shared_sample();
    const auto& sample = built.impl();
    for (auto _ : state) benchmark::DoNotOptimize(sample.total_thickness());
}
BENCHMARK(multilayer_total_thickness)->Repetitions(9)->ReportAggregatesOnly(true);

// A bare implementation of the entity model: its default handlers and its connections only.
class bare_h : public tavrel::core::entities::entity_i<parameter_t, tavrel::core::variable_t, setting_t> {
public:
    bare_h* do_clone() const override { return new bare_h(*this); }
    void save(cereal::BinaryOutputArchive&, unsigned int) const override {}
    void load(cereal::BinaryInputArchive&, unsigned int) override {}
};
using bare_handle = tavrel::core::event_dispatcher_t<bare_h>;

void chain_reference(benchmark::State& state) {
    parameter_t thickness = tavrel::framework::parameter(1, 0, 1e9);
    std::vector<bare_handle> chain;
    for (int level = 0; level < 3; ++level) chain.emplace_back(std::make_shared<bare_h>());
    chain[0].bind_to_value_changed(&thickness);
    chain[1].bind_to_value_changed(&chain[0]);
    chain[2].bind_to_value_changed(&chain[1]);
    long heard = 0;
    const boost::signals2::scoped_connection listener = chain[2].bind(101, [&heard] { ++heard; });
    auto& parameter = *implementation_access::get(thickness);
    double value = 1;
    for (auto _ : state) parameter.set_value(value += 1, false, false);
    if (heard != static_cast<long>(state.iterations())) state.SkipWithError("lost events");
}
BENCHMARK(chain_reference)->Repetitions(9)->ReportAggregatesOnly(true);

void multilayer_value_change(benchmark::State& state) {
    sample_of_stacks& built = shared_sample();
    long heard = 0;
    const boost::signals2::scoped_connection listener = built.sample.bind(101, [&heard] { ++heard; });
    auto& parameter = *implementation_access::get(built.thicknesses[stack_count / 2][layers_per_stack / 2]);
    double value = 1;
    for (auto _ : state) parameter.set_value(value += 1, false, false);
    if (heard != static_cast<long>(state.iterations())) state.SkipWithError("lost events");
}
BENCHMARK(multilayer_value_change)->Repetitions(9)->ReportAggregatesOnly(true);

}  // namespace

int main(int argc, char** argv) {
    tavrel_bench::initialize_interleaved(argc, argv);
    tavrel_bench::timing_reporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    // The machine may be shared: the medians of the repetitions are compared.
    const auto print_ratio = [&reporter](const char* measured, const char* reference, const char* note) {
        const double a = reporter.median_seconds_of(measured), b = reporter.median_seconds_of(reference);
        if (a < 0 || b <= 0) return;
        std::printf("%s / %s = %.3f (medians; %s)\n", measured, reference, a / b, note);
    };
    print_ratio("multilayer_total_thickness", "thickness_reference_loop", "goal: within 1.5x");
    print_ratio("multilayer_total_thickness", "stack_totals_loop", "what the sample adds to its stacks");
    print_ratio("multilayer_value_change", "chain_reference", "goal: within 1.2x");
    return 0;
}
