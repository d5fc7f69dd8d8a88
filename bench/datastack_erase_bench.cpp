// erase_all of data stacks of 10^3, 10^4 and 10^5 members: the cost per member should stay
// flat (goal: within 2x from 10^3 to 10^5). Every measurement erases 10^5 distinct members, in
// stacks of the size measured, so that each size works on the same amount of memory and the
// figures compare the algorithm, not how much of the work fits in the caches. For comparison,
// the connections cut one member at a time with disconnect_from, each call a pass over every
// connection the stack holds, at 1000 and 2000 members (larger ones take minutes): its cost per
// member doubles with the size.
#include "tavrel/core/data/datastack.hpp"

#include <benchmark/benchmark.h>

#include "bench_support.hpp"

#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

#include "tavrel/core/data/array.hpp"
#include "tavrel/core/data/data.hpp"
#include "tavrel/core/entities/implementation_access.hpp"

namespace {

using tavrel::core::array_t;
using tavrel::core::data_t;
using tavrel::core::datastack_t;
using tavrel::core::entities::implementation_access;

constexpr std::size_t members_per_measurement = 100000;

const std::vector<data_t>& members() {
    static const std::vector<data_t> sets = [] {
        std::vector<data_t> made;
        made.reserve(members_per_measurement);
        for (std::size_t i = 0; i < members_per_measurement; ++i)
            made.push_back(tavrel::data(array_t<double>(1, 0.5), array_t<double>(1, 1.0), "", ""));
        return made;
    }();
    return sets;
}

// Stacks of `size` members each, together holding every member once; built and freed outside
// the timed part.
template <class Erase>
void run(benchmark::State& state, Erase erase) {
    const auto size = static_cast<std::size_t>(state.range(0));
    const std::vector<data_t>& sets = members();
    for (auto _ : state) {
        state.PauseTiming();
        std::vector<datastack_t> stacks;
        for (std::size_t first = 0; first < sets.size(); first += size) {
            stacks.push_back(tavrel::datastack("stack", ""));
            auto& impl = *implementation_access::get(stacks.back());
            for (std::size_t i = first; i < first + size; ++i) impl.add(data_t(sets[i]));
        }
        state.ResumeTiming();
        for (datastack_t& stack : stacks) erase(*implementation_access::get(stack));
        state.PauseTiming();
        for (const datastack_t& stack : stacks)
            if (implementation_access::get(stack)->size() != 0) state.SkipWithError("members left");
        stacks.clear();
        state.ResumeTiming();
    }
    state.counters["per_member"] = benchmark::Counter(static_cast<double>(sets.size()),
                                                      benchmark::Counter::kIsIterationInvariantRate |
                                                          benchmark::Counter::kInvert);
}

void erase_all(benchmark::State& state) {
    run(state, [](tavrel::core::data::abc_datastack_i& stack) { stack.erase_all(); });
}
BENCHMARK(erase_all)->Arg(1000)->Arg(10000)->Arg(100000)->MinTime(3)->Unit(benchmark::kMillisecond);

// What erase_all did before: one pass over the connections per member.
void disconnect_one_by_one(benchmark::State& state) {
    run(state, [](tavrel::core::data::abc_datastack_i& stack) {
        for (std::size_t i = 0; i < stack.size(); ++i) stack.disconnect_from(stack.data(i).get_hash_int());
        stack.erase_all();
    });
}
BENCHMARK(disconnect_one_by_one)->Arg(1000)->Arg(2000)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    tavrel_bench::timing_reporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    std::printf("\n");
    const auto sized = [](int size) { return "erase_all/" + std::to_string(size) + "/min_time:3.000"; };
    reporter.print_ratio(sized(100000), sized(1000), "at most 2: the cost per member stays flat");
    reporter.print_ratio(sized(10000), sized(1000));
    reporter.print_ratio("disconnect_one_by_one/1000", sized(1000));
    reporter.print_ratio("disconnect_one_by_one/2000", "disconnect_one_by_one/1000");
    return 0;
}
