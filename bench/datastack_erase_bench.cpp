// erase_all of data stacks of 10^3, 10^4 and 10^5 distinct members: the cost per member should
// stay flat (goal: within 2x from 10^3 to 10^5). For comparison, the members' connections cut
// one member at a time with disconnect_from, each call a pass over every connection the stack
// holds, at the two smaller sizes.
#include "tavrel/core/data/datastack.hpp"

#include <benchmark/benchmark.h>

#include "bench_support.hpp"

#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

#include "tavrel/core/data/array.hpp"
#include "tavrel/core/data/data.hpp"

namespace {

using tavrel::core::array_t;
using tavrel::core::data_t;
using tavrel::core::datastack_t;

const std::vector<data_t>& members(std::size_t count) {
    static std::vector<data_t> sets;
    while (sets.size() < count) sets.push_back(tavrel::data(array_t<double>(1, 0.5), array_t<double>(1, 1.0), "", ""));
    return sets;
}

// A new stack holding the first `count` members, built outside the timed part.
datastack_t filled_stack(std::size_t count) {
    datastack_t stack = tavrel::datastack("stack", "");
    auto& impl = *tavrel::core::entities::implementation_access::get(stack);
    for (std::size_t i = 0; i < count; ++i) impl.add(data_t(members(count)[i]));
    return stack;
}

template <class Erase>
void run(benchmark::State& state, Erase erase) {
    const auto count = static_cast<std::size_t>(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        datastack_t stack = filled_stack(count);
        state.ResumeTiming();
        erase(stack);
        state.PauseTiming();
        if (tavrel::core::entities::implementation_access::get(stack)->size() != 0) state.SkipWithError("members left");
        stack = datastack_t();  // freed outside the timed part
        state.ResumeTiming();
    }
    state.counters["per_member_ns"] = benchmark::Counter(
        static_cast<double>(count), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void erase_all(benchmark::State& state) {
    run(state, [](datastack_t& stack) { tavrel::core::entities::implementation_access::get(stack)->erase_all(); });
}
BENCHMARK(erase_all)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// What erase_all did before: one pass over the connections per member.
void disconnect_one_by_one(benchmark::State& state) {
    run(state, [](datastack_t& stack) {
        auto& impl = *tavrel::core::entities::implementation_access::get(stack);
        for (std::size_t i = 0; i < impl.size(); ++i) impl.disconnect_from(impl.data(i).get_hash_int());
        impl.erase_all();
    });
}
BENCHMARK(disconnect_one_by_one)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    tavrel_bench::timing_reporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    const double small = reporter.time_of("erase_all/1000"), large = reporter.time_of("erase_all/100000");
    if (small > 0 && large > 0)
        std::printf("\nerase_all, cost per member at 10^5 / at 10^3 = %.2f (goal: at most 2)\n",
                    (large / 100000.0) / (small / 1000.0));
    reporter.print_ratio("disconnect_one_by_one/10000", "erase_all/10000");
    return 0;
}
