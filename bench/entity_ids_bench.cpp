// Building a text-file data set of 10 points (the factory: its settings, its wiring, three reads
// of the file) against reading the same file alone with the text reader: once with the random
// device token the process chose, once with "default" forced, and once with ids that cost
// nothing (a counter in place of the id source), which tells the share of the building time the
// ids take with either token. Also one connection id with each token.
#include <stdlib.h>

#include <benchmark/benchmark.h>

#include "bench_support.hpp"

#include <cstddef>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <system_error>
#include <tuple>

#include "tavrel/core/data/detail/text_reader.hpp"
#include "tavrel/core/data/text_data.hpp"
#include "tavrel/core/entities/detail/random_seed.hpp"
#include "tavrel/core/entities/event_dispatcher_i.hpp"

namespace {

namespace fs = std::filesystem;
namespace entities = tavrel::core::entities;

std::string data_file;

// What the process's ids are drawn with for the length of a benchmark.
class scoped_token {
public:
    explicit scoped_token(const std::string& token) : m_saved(entities::detail::random_device_token()) {
        entities::detail::random_device_token() = token;
    }
    scoped_token(const scoped_token&) = delete;
    scoped_token& operator=(const scoped_token&) = delete;
    ~scoped_token() { entities::detail::random_device_token() = m_saved; }

private:
    std::string m_saved;
};

tavrel::core::data_t build_data_set() {
    return tavrel::text_file_data(data_file, " ", 0, "#", "0", 1, 2, -1, "curve", "", true);
}

void reader(benchmark::State& state) {
    tavrel::core::data::detail::text_read_options options;
    options.file_path = data_file;
    options.errors_column = 2;
    for (auto _ : state) {
        auto result = tavrel::core::data::detail::read_text_data(options);
        benchmark::DoNotOptimize(result.intensities.data());
    }
}

void data_set_with(benchmark::State& state, const std::string& token) {
    const scoped_token named(token);
    for (auto _ : state) {
        tavrel::core::data_t data = build_data_set();
        benchmark::DoNotOptimize(&data);
    }
}

// The reference without entropy: ids from a counter, which never collides.
void data_set_with_counted_ids(benchmark::State& state) {
    auto& source = entities::detail::connection_id_source();
    const std::function<std::size_t()> saved = source;
    std::size_t next = 0;
    source = [&next] { return ++next; };
    for (auto _ : state) {
        tavrel::core::data_t data = build_data_set();
        benchmark::DoNotOptimize(&data);
    }
    source = saved;
}

void connection_id_with(benchmark::State& state, const std::string& token) {
    const scoped_token named(token);
    for (auto _ : state) benchmark::DoNotOptimize(entities::genuid());
}

// The ids one data set draws while it is built, counted through the id source.
std::size_t ids_per_data_set() {
    auto& source = entities::detail::connection_id_source();
    const std::function<std::size_t()> saved = source;
    std::size_t drawn = 0;
    source = [&drawn, &saved] {
        ++drawn;
        return saved();
    };
    { const tavrel::core::data_t data = build_data_set(); }
    source = saved;
    return drawn;
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    std::string pattern = (fs::temp_directory_path() / "entity_ids_bench_XXXXXX").string();
    if (!::mkdtemp(pattern.data())) return 1;
    const fs::path folder = pattern;
    data_file = (folder / "curve.dat").string();
    {
        std::ofstream file(data_file);
        file << "# q intensity error\n";
        for (int i = 1; i <= 10; ++i) file << 0.01 * i << ' ' << 1000.0 / i << ' ' << 10.0 / i << '\n';
    }
    const std::string chosen_token = entities::detail::random_device_token();
    const std::string fallback = entities::detail::fallback_random_device_token;
    const std::size_t ids = ids_per_data_set();

    const std::string chosen_build = "text_file_data/10_points/" + chosen_token;
    const std::string default_build = "text_file_data/10_points/default";
    const std::string counted_build = "text_file_data/10_points/counted_ids";
    const std::string chosen_id = "genuid/" + chosen_token;
    const std::string default_id = "genuid/default";
    for (auto* registered : {benchmark::RegisterBenchmark("text_reader/10_points", reader),
                             benchmark::RegisterBenchmark(chosen_build.c_str(), data_set_with, chosen_token),
                             benchmark::RegisterBenchmark(default_build.c_str(), data_set_with, fallback),
                             benchmark::RegisterBenchmark(counted_build.c_str(), data_set_with_counted_ids),
                             benchmark::RegisterBenchmark(chosen_id.c_str(), connection_id_with, chosen_token),
                             benchmark::RegisterBenchmark(default_id.c_str(), connection_id_with, fallback)})
        registered->Repetitions(5)->ReportAggregatesOnly(true);
    tavrel_bench::timing_reporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    std::error_code ignored;
    fs::remove_all(folder, ignored);

    // The machine may be shared: the medians of the repetitions are compared, in microseconds.
    const double read = reporter.median_seconds_of("text_reader/10_points") * 1e6;
    const double built_chosen = reporter.median_seconds_of(chosen_build) * 1e6;
    const double built_default = reporter.median_seconds_of(default_build) * 1e6;
    const double built_counted = reporter.median_seconds_of(counted_build) * 1e6;
    const double id_chosen = reporter.median_seconds_of(chosen_id) * 1e6;
    const double id_default = reporter.median_seconds_of(default_id) * 1e6;
    if (read <= 0 || built_chosen <= 0 || built_default <= 0 || built_counted <= 0 || id_chosen <= 0 ||
        id_default <= 0) {
        benchmark::Shutdown();
        return 0;
    }
    std::printf("\none data set of 10 points draws %zu connection ids (token chosen here: \"%s\")\n", ids,
                chosen_token.c_str());
    std::printf("medians of repeated runs\n");
    std::printf("%-32s %9.2f us\n", "reader alone", read);
    std::printf("%-32s %9.2f us   data set / reader = %.1f\n", "data set, ids from a counter", built_counted,
                built_counted / read);
    for (const auto& [token, built, id] : {std::make_tuple(chosen_token, built_chosen, id_chosen),
                                           std::make_tuple(std::string(fallback), built_default, id_default)})
        std::printf("%-32s %9.2f us   data set / reader = %.1f, the ids %.0f%% of it (one id alone: %.2f us)\n",
                    ("data set, ids with \"" + token + "\"").c_str(), built, built / read,
                    100.0 * (built - built_counted) / built, id);
    std::printf("data set with \"default\" / with \"%s\" = %.2f\n", chosen_token.c_str(), built_default / built_chosen);
    benchmark::Shutdown();
    return 0;
}
