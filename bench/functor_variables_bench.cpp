// Collecting the variables of a functor of 1000 child functors with 4 variables each, two of
// them shared with the next child: inherit_variables against a minimal loop doing the same work
// (the same variables() lists, a hash set of cells, std::sort by name), and against the two
// linear scans by cell that a plain reading of the collection would make.
#include <benchmark/benchmark.h>

#include "bench_support.hpp"

#include <algorithm>
#include <cstddef>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "tavrel/framework/functor_handlers.hpp"

namespace {

using tavrel::core::variable_t;
using functor = tavrel::core::functor_t<double>;
using sum = tavrel::framework::sum_functor_h<functor>;

constexpr std::size_t children = 1000;

// Its list and flag forgotten before every run, so that each run collects.
class recollecting_h : public sum {
public:
    using sum::sum;
    void recollect() {
        m_variables.clear();
        variables_inherited = false;
        inherit_variables({});
    }
    std::size_t collected() const { return m_variables.size(); }
};

struct tree {
    std::vector<functor> functors;
    std::unique_ptr<recollecting_h> root;
};

const tree& shared_tree() {
    static const tree built = [] {
        std::vector<variable_t> pool;
        for (std::size_t i = 0; i < 2 * children + 2; ++i) pool.emplace_back("v" + std::to_string((i * 7919) % 100003));
        tree made;
        for (std::size_t i = 0; i < children; ++i)
            made.functors.push_back(tavrel::framework::sum_functor<double>(
                {pool[2 * i], pool[2 * i + 1], pool[2 * i + 2], pool[2 * i + 3]}));
        made.root = std::make_unique<recollecting_h>(std::vector<variable_t>{}, made.functors);
        return made;
    }();
    return built;
}

void sort_by_name(std::vector<variable_t>& variables) {
    std::sort(variables.begin(), variables.end(),
              [](const variable_t& left, const variable_t& right) { return left.m_name < right.m_name; });
}

void inherit_variables(benchmark::State& state) {
    recollecting_h& root = *shared_tree().root;
    for (auto _ : state) {
        root.recollect();
        benchmark::DoNotOptimize(root.collected());
    }
}

void minimal_loop(benchmark::State& state) {
    const std::vector<functor>& functors = shared_tree().functors;
    for (auto _ : state) {
        std::vector<variable_t> result;
        std::unordered_set<const double*> cells;
        for (const functor& child : functors)
            for (const variable_t& variable : child.variables())
                if (variable.m_value && variable.m_listed && cells.insert(variable.m_value.get()).second)
                    result.push_back(variable);
        sort_by_name(result);
        benchmark::DoNotOptimize(result.data());
    }
}

void linear_scans(benchmark::State& state) {
    const std::vector<functor>& functors = shared_tree().functors;
    for (auto _ : state) {
        std::vector<variable_t> result;
        for (const functor& child : functors)
            for (const variable_t& variable : child.variables()) {
                if (!variable.m_value || !variable.m_listed) continue;
                const bool seen = std::any_of(result.begin(), result.end(), [&](const variable_t& taken) {
                    return taken.m_value == variable.m_value;
                });
                if (!seen) result.push_back(variable);
            }
        sort_by_name(result);
        benchmark::DoNotOptimize(result.data());
    }
}

}  // namespace

BENCHMARK(inherit_variables)->Unit(benchmark::kMicrosecond);
BENCHMARK(minimal_loop)->Unit(benchmark::kMicrosecond);
BENCHMARK(linear_scans)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    tavrel_bench::timing_reporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.print_ratio("inherit_variables", "minimal_loop", "within 1.5");
    reporter.print_ratio("linear_scans", "minimal_loop");
    benchmark::Shutdown();
    return 0;
}
