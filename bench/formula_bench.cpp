// Reading chemical formulas. The text of six formulas to their lists of elements (what
// formula_to_record does between its reuse search and the record it builds) against xraylib's
// CompoundParser and FreeCompoundData on the same texts, which also sum the masses; then
// formula_to_record in full against its floor: building one empty amorphous record (whose
// entity base draws connection ids from the random device) plus the parse. Prints nanoseconds
// per formula and the ratios.
#include <benchmark/benchmark.h>

#include "bench_support.hpp"

#include <cstdio>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "tavrel/core/entities/detail/random_seed.hpp"
#include "tavrel/scattering/mdb/formula.hpp"
#include "tavrel/scattering/mdb/mdb.hpp"

#ifdef TAVREL_BENCH_XRAYLIB
#include <xraylib.h>
#endif

namespace {

using tavrel::scattering::mdb_t;
using tavrel::scattering::record_t;

const std::vector<std::string> texts = {"Fe2O3", "SiO2", "H2O", "Ca(HCO3)2", "CuSO4(H2O)5", "((CH3)2)3"};
const double formula_count = static_cast<double>(texts.size());

void formula_elements(benchmark::State& state) {
    for (auto _ : state)
        for (const std::string& text : texts) {
            std::vector<tavrel::scattering::mdb::element_t> elements = tavrel::scattering::mdb::formula_elements(text);
            benchmark::DoNotOptimize(elements.data());
        }
}

#ifdef TAVREL_BENCH_XRAYLIB
void xraylib_compound_parser(benchmark::State& state) {
    for (auto _ : state)
        for (const std::string& text : texts) {
            compoundData* data = CompoundParser(text.c_str(), nullptr);
            benchmark::DoNotOptimize(data);
            FreeCompoundData(data);
        }
}
#endif

// Through the handle's implementation, on a database without records: the reuse search finds
// nothing and the formula is read.
void formula_to_record(benchmark::State& state) {
    const mdb_t db(std::make_unique<tavrel::scattering::mdb::mdbh_h<mdb_t>>());
    const auto& database = *tavrel::core::entities::implementation_access::get(db);
    for (auto _ : state)
        for (const std::string& text : texts) {
            record_t record = database.formula_to_record(text, 1.0);
            benchmark::DoNotOptimize(&record);
        }
}

void empty_amorphous_record(benchmark::State& state) {
    for (auto _ : state)
        for (std::size_t i = 0; i < texts.size(); ++i) {
            record_t record(std::make_unique<tavrel::scattering::mdb::amorphous_record_h<record_t>>());
            benchmark::DoNotOptimize(&record);
        }
}

void print_per_formula(const tavrel_bench::timing_reporter& reporter, const char* name) {
    const double seconds = reporter.median_seconds_of(name);
    if (seconds >= 0) std::printf("%s: %.1f ns a formula\n", name, seconds / formula_count * 1e9);
}

}  // namespace

int main(int argc, char** argv) {
    tavrel_bench::initialize_interleaved(argc, argv);
    const std::pair<const char*, void (*)(benchmark::State&)> runs[] = {
        {"formula_elements", formula_elements},
#ifdef TAVREL_BENCH_XRAYLIB
        {"xraylib_compound_parser", xraylib_compound_parser},
#endif
        {"empty_amorphous_record", empty_amorphous_record},
        {"formula_to_record", formula_to_record},
    };
    // On a shared machine the medians of many short repetitions are the figures to compare.
    for (const auto& [name, run] : runs)
        benchmark::RegisterBenchmark(name, run)->MinTime(0.05)->Repetitions(41)->ReportAggregatesOnly(true);
    tavrel_bench::timing_reporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    std::printf("connection ids drawn with the \"%s\" random device\n",
                tavrel::core::entities::detail::random_device_token().c_str());
    for (const auto& run : runs) print_per_formula(reporter, run.first);
    const double parse = reporter.median_seconds_of("formula_elements");
    const double xraylib = reporter.median_seconds_of("xraylib_compound_parser");
    if (parse > 0 && xraylib > 0)
        std::printf("formula_elements / xraylib_compound_parser = %.3f (goal: at most 0.5)\n", parse / xraylib);
    const double record = reporter.median_seconds_of("empty_amorphous_record");
    const double full = reporter.median_seconds_of("formula_to_record");
    if (parse > 0 && record > 0 && full > 0)
        std::printf("formula_to_record / (empty_amorphous_record + formula_elements) = %.3f (goal: within 1.15)\n",
                    full / (record + parse));
    benchmark::Shutdown();
    return 0;
}
