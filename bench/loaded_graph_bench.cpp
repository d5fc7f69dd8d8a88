// Graphs that hold one member through many back-references, read from what the writers write,
// against building the same graph through the factories, in the same run: the time of each (the
// median of repetitions) and the peak of its heap bytes above what was live before it. Reading
// binds each object once, as building does, and each container once per place of a member:
// goal, the read within 1.2 of the build in both.
//
// - a data stack of 250,000 occurrences of one data set (1 MB), which loads;
// - multilayers of 250,000 occurrences of one stack of one layer and of one stack of 250,000
//   occurrences of one layer (1 MB each), which the walks' bound refuses (a parameter walk from
//   either would visit more than 2^20 entities), once they are read and before they are bound;
// - the largest multilayers of those two shapes that the bound lets through (174,761 stacks,
//   209,712 layers), which load.
// The start-up list first: it defines this program's multilayer index error.
#include "support/startup_list.hpp"

#include <benchmark/benchmark.h>

#include "bench_support.hpp"
// Every heap byte of the program, counted.
#include "counted_heap.hpp"

#include <cstddef>
#include <cstdio>
#include <exception>
#include <functional>
#include <map>
#include <sstream>
#include <string>

#include "crafted_graphs.hpp"
#include "tavrel/core/data/datastack.hpp"
#include "tavrel/framework/data_handlers.hpp"

namespace {

using tavrel::core::data_t;
using tavrel::core::datastack_t;
using tavrel::core::entities::implementation_access;
using tavrel::scattering::multilayer_t;
namespace crafted = tavrel_fuzz::crafted;

datastack_t stack_of_one_set(std::size_t count) {
    const data_t set = tavrel::data(tavrel::core::array_t<double>(1, 0.5), tavrel::core::array_t<double>(1, 2.0), "", "");
    datastack_t stack = tavrel::datastack("", "");
    for (std::size_t i = 0; i < count; ++i) implementation_access::get(stack)->add(data_t(set));
    return stack;
}

struct graph_case {
    const char* name;
    std::function<void()> build;
    std::function<std::string()> bytes;
    std::function<void(cereal::BinaryInputArchive&)> read;
};

template <class Handle>
std::function<void(cereal::BinaryInputArchive&)> reader() {
    return [](cereal::BinaryInputArchive& archive) {
        Handle handle;
        try {
            tavrel::serialization::load_entity_handle(archive, handle);
        } catch (const std::exception&) {
            // Refused: the cost of finding out is what is measured.
        }
    };
}

std::function<void()> multilayer_build(std::size_t stacks, std::size_t layers) {
    return [=] { benchmark::DoNotOptimize(crafted::multilayer_of_shared_stacks(stacks, layers)); };
}
std::function<std::string()> multilayer_bytes(std::size_t stacks, std::size_t layers) {
    return [=] { return crafted::shared_stacks(stacks, layers); };
}

const graph_case cases[] = {
    {"stack_250000", [] { benchmark::DoNotOptimize(stack_of_one_set(250000)); },
     [] { return crafted::handle_record(stack_of_one_set(250000)); }, reader<datastack_t>()},
    {"multilayer_250000x1", multilayer_build(250000, 1), multilayer_bytes(250000, 1), reader<multilayer_t>()},
    {"multilayer_1x250000", multilayer_build(1, 250000), multilayer_bytes(1, 250000), reader<multilayer_t>()},
    {"multilayer_174761x1", multilayer_build(174761, 1), multilayer_bytes(174761, 1), reader<multilayer_t>()},
    {"multilayer_1x209712", multilayer_build(1, 209712), multilayer_bytes(1, 209712), reader<multilayer_t>()},
};

// Peak heap bytes of each benchmark's last run.
std::map<std::string, double> peaks;

void record_peak(benchmark::State& state, const std::string& name) {
    const double bytes = double(tavrel_bench::peak_heap_bytes.load());
    peaks[name] = bytes;
    state.counters["peak_MB"] = bytes / 1e6;
}

void build_graph(benchmark::State& state, const graph_case& c) {
    for (auto _ : state) {
        const std::size_t before = tavrel_bench::live_heap_bytes.load();
        tavrel_bench::reset_heap_peak();
        c.build();
        tavrel_bench::peak_heap_bytes.fetch_sub(before);
        record_peak(state, std::string("build_") + c.name);
    }
}

void read_graph(benchmark::State& state, const graph_case& c) {
    const std::string bytes = c.bytes();
    for (auto _ : state) {
        std::istringstream in(bytes);
        const std::size_t before = tavrel_bench::live_heap_bytes.load();
        tavrel_bench::reset_heap_peak();
        {
            cereal::BinaryInputArchive archive(in);
            c.read(archive);
        }
        tavrel_bench::peak_heap_bytes.fetch_sub(before);
        record_peak(state, std::string("read_") + c.name);
    }
}

}  // namespace

int main(int argc, char** argv) {
    for (const graph_case& c : cases) {
        benchmark::RegisterBenchmark((std::string("build_") + c.name).c_str(), build_graph, c)
            ->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5)->ReportAggregatesOnly(true);
        benchmark::RegisterBenchmark((std::string("read_") + c.name).c_str(), read_graph, c)
            ->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5)->ReportAggregatesOnly(true);
    }
    tavrel_bench::initialize_interleaved(argc, argv);
    tavrel_bench::timing_reporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    for (const graph_case& c : cases) {
        const std::string build = std::string("build_") + c.name, read = std::string("read_") + c.name;
        const double build_time = reporter.median_seconds_of(build), read_time = reporter.median_seconds_of(read);
        if (build_time <= 0 || read_time <= 0) continue;
        std::printf("%s: read %.3f s, %.1f MB; build %.3f s, %.1f MB; read / build = %.3f in time, %.3f in memory "
                    "(medians of 5; goal: within 1.2)\n",
                    c.name, read_time, peaks[read] / 1e6, build_time, peaks[build] / 1e6, read_time / build_time,
                    peaks[read] / peaks[build]);
    }
    benchmark::Shutdown();
    return 0;
}
