// The regressor's training-set generation and its training-data file, each against a minimal
// program doing the same work, measured in the same run.
//
// Generation: 10^4 samples (9000 training, 1000 test) of one stand-in model of 200 points with
// three trained parameters. The minimal loop makes the same draws (one seed from the system's
// random device per sample, one Mersenne Twister per parameter, as the entity model's shake
// does, through the same parameters and so the same events), computes the same model on a view
// of the same coordinates and writes the rows into matrices allocated for the generation, as the
// regressor does. The draws alone give the shake's share. Allocations per sample are counted
// for both.
//
// File: save_train_data and load_train_data of a 10^5 x 200 training set (with 10^3 test
// samples) against one write, and one read into a new buffer (advised, as the array records'
// buffers are, to take huge pages), of the same bytes, in /dev/shm
// where it exists so that the disk does not set the pace. bench/regressor_train_data_bench.py
// times numpy.save and numpy.load of the same arrays against the same references.
#include "tavrel/core/regressor/regressor.hpp"

#include <benchmark/benchmark.h>

#include "bench_support.hpp"
#include "counted_allocations.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>
#include <random>
#include <string>
#include <vector>

#include "tavrel/core/data/detail/huge_pages.hpp"
#include "tavrel/core/entities/detail/random_seed.hpp"
#include "tavrel/core/entities/implementation_access.hpp"
#include "tavrel/framework/data_handlers.hpp"
#include "tavrel/framework/parameters.hpp"
#include "tavrel/framework/polynomial_model.hpp"
#include "tavrel/framework/recording_regressor.hpp"

namespace {

// Every allocation of the program is counted, so that one generation's count can be read.
using tavrel_bench::allocations;

using tavrel::core::array_t;
using tavrel::core::datastack_t;
using tavrel::core::model_t;
using tavrel::core::modelstack_t;
using tavrel::core::parameter_t;
using tavrel::core::regressor_t;
using tavrel::core::entities::implementation_access;

constexpr std::size_t points = 200, trained = 3, samples = 9000, tests = 1000;

struct generation_fixture {
    std::vector<parameter_t> coefficients{tavrel::framework::parameter(1.0, 0.0, 2.0, false, true),
                                          tavrel::framework::parameter(0.5, -1.0, 1.0, false, true),
                                          tavrel::framework::parameter(-0.2, -0.5, 0.5, false, true)};
    model_t model{std::make_unique<tavrel::framework::polynomial_model_h>(coefficients)};
    modelstack_t stack{std::make_unique<tavrel::core::model::modelstack_h<modelstack_t>>()};
    array_t<double> coordinates{points};
    datastack_t reference = tavrel::datastack("reference", "");
    regressor_t regressor;

    generation_fixture() {
        array_t<double> intensities(points, 1.0);
        for (std::size_t i = 0; i < points; ++i) coordinates.data()[i] = 0.01 * static_cast<double>(i);
        implementation_access::get(reference)->add(tavrel::data(coordinates, intensities, "", ""));
        implementation_access::get(stack)->add(model_t(model));
        regressor = tavrel::framework::recording_regressor(stack, reference, samples, tests);
    }

    tavrel::core::regressor::abc_regressor_i& impl() { return *implementation_access::get(regressor); }

    // The regressor's work without the regressor: the same draws, the same model, rows written
    // by index into matrices allocated for the generation.
    void minimal_generation() {
        const array_t<double> view(coordinates.data(), points);
        tavrel::core::model::abc_model_i& computed = *implementation_access::get(model);
        for (const std::size_t count : {samples, tests}) {
            array_t<double> x(count * points), y(count * trained);
            for (std::size_t i = 0; i < count; ++i) {
                std::mt19937 engine(tavrel::core::entities::detail::fresh_random_seed());
                for (parameter_t& coefficient : coefficients)
                    coefficient.shake(static_cast<int>(static_cast<std::int64_t>(engine()) - 2147483648LL));
                computed.evaluate(view, false, false);
                const array_t<double>& intensities = computed.intensities();
                std::copy(intensities.data(), intensities.data() + points, x.data() + i * points);
                for (std::size_t k = 0; k < trained; ++k) {
                    const auto& parameter = *implementation_access::get(coefficients[k]);
                    const double lower = parameter.min_value(false), upper = parameter.max_value(false);
                    y.data()[i * trained + k] = (parameter.value() - lower) / (upper - lower);
                }
            }
            benchmark::DoNotOptimize(x.data());
            benchmark::DoNotOptimize(y.data());
        }
    }

    // What the regressor does to draw one sample.
    void draws() {
        auto& stacked = *implementation_access::get(stack);
        for (std::size_t i = 0; i < samples + tests; ++i) {
            stacked.inherit_parameters();
            stacked.shake(tavrel::core::regressor::train_filter());
            benchmark::DoNotOptimize(stacked.is_feasible());
        }
    }
};

generation_fixture& generation() {
    static generation_fixture fixture;
    return fixture;
}

void regressor_generation(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(generation().impl().train(true, false));
}
void minimal_generation(benchmark::State& state) {
    for (auto _ : state) generation().minimal_generation();
}
void shake_draws(benchmark::State& state) {
    for (auto _ : state) generation().draws();
}
BENCHMARK(regressor_generation)->Unit(benchmark::kMillisecond)->MinTime(0.05)->Repetitions(9)->ReportAggregatesOnly(true);
BENCHMARK(minimal_generation)->Unit(benchmark::kMillisecond)->MinTime(0.05)->Repetitions(9)->ReportAggregatesOnly(true);
BENCHMARK(shake_draws)->Unit(benchmark::kMillisecond)->MinTime(0.05)->Repetitions(9)->ReportAggregatesOnly(true);

// ---- the training-data file ----

constexpr std::size_t file_samples = 100000, file_tests = 1000;

std::string bench_directory() {
    struct stat status;
    return ::stat("/dev/shm", &status) == 0 && S_ISDIR(status.st_mode) ? "/dev/shm" : "/tmp";
}

struct file_fixture {
    std::string saved = bench_directory() + "/tavrel_regressor_bench_" + std::to_string(::getpid()) + ".bin";
    std::string raw = saved + ".raw";
    regressor_t regressor{std::make_unique<tavrel::framework::recording_regressor_h>()};
    std::string bytes;

    file_fixture() {
        std::mt19937_64 engine(7);
        std::uniform_real_distribution<double> unit(0.0, 1.0);
        auto matrix = [&](std::size_t rows, std::size_t cols) {
            array_t<double> values(rows * cols);
            for (std::size_t i = 0; i < values.size(); ++i) values.data()[i] = unit(engine);
            values.reshape(rows, cols);
            return values;
        };
        const array_t<double> c = matrix(1, points);
        tavrel::core::regressor::write_train_data_file(
            saved, {matrix(file_samples, points), matrix(file_samples, trained), c, matrix(file_tests, points),
                    matrix(file_tests, trained), c});
        implementation_access::get(regressor)->load_train_data(saved);
        const int fd = ::open(saved.c_str(), O_RDONLY);
        struct stat status;
        ::fstat(fd, &status);
        bytes.resize(static_cast<std::size_t>(status.st_size));
        read_all(fd, bytes.data(), bytes.size());
        ::close(fd);
    }
    ~file_fixture() {
        ::unlink(saved.c_str());
        ::unlink(raw.c_str());
    }

    static void read_all(int fd, char* buffer, std::size_t size) {
        for (std::size_t done = 0; done < size;) {
            const ssize_t got = ::read(fd, buffer + done, size - done);
            if (got <= 0) std::abort();
            done += static_cast<std::size_t>(got);
        }
    }
};

file_fixture& file() {
    static file_fixture fixture;
    return fixture;
}

void save_train_data(benchmark::State& state) {
    for (auto _ : state) implementation_access::get(file().regressor)->save_train_data(file().saved);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * file().bytes.size()));
}
void one_write(benchmark::State& state) {
    for (auto _ : state) {
        const int fd = ::open(file().raw.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        for (std::size_t done = 0; done < file().bytes.size();) {
            const ssize_t put = ::write(fd, file().bytes.data() + done, file().bytes.size() - done);
            if (put <= 0) std::abort();
            done += static_cast<std::size_t>(put);
        }
        ::close(fd);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * file().bytes.size()));
}
void load_train_data(benchmark::State& state) {
    for (auto _ : state) implementation_access::get(file().regressor)->load_train_data(file().saved);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * file().bytes.size()));
}
// Into a new buffer, advised to take huge pages, as loading reads into new arrays so advised.
void one_read(benchmark::State& state) {
    for (auto _ : state) {
        const int fd = ::open(file().saved.c_str(), O_RDONLY);
        std::unique_ptr<char[]> buffer(new char[file().bytes.size()]);
        tavrel::core::data::detail::advise_huge_pages(buffer.get(), file().bytes.size());
        file_fixture::read_all(fd, buffer.get(), file().bytes.size());
        ::close(fd);
        benchmark::DoNotOptimize(buffer.get());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * file().bytes.size()));
}
BENCHMARK(save_train_data)->Unit(benchmark::kMillisecond)->MinTime(0.05)->Repetitions(7)->ReportAggregatesOnly(true);
BENCHMARK(one_write)->Unit(benchmark::kMillisecond)->MinTime(0.05)->Repetitions(7)->ReportAggregatesOnly(true);
BENCHMARK(load_train_data)->Unit(benchmark::kMillisecond)->MinTime(0.05)->Repetitions(7)->ReportAggregatesOnly(true);
BENCHMARK(one_read)->Unit(benchmark::kMillisecond)->MinTime(0.05)->Repetitions(7)->ReportAggregatesOnly(true);

// Allocations of one run of the action, per sample.
template <class Action>
double allocations_per_sample(Action action) {
    const std::size_t before = allocations.load();
    action();
    return static_cast<double>(allocations.load() - before) / static_cast<double>(samples + tests);
}

}  // namespace

int main(int argc, char** argv) {
    tavrel_bench::initialize_interleaved(argc, argv);
    // Built before any timing starts.
    generation();
    file();
    tavrel_bench::timing_reporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    const auto median = [&](const char* name) { return reporter.median_seconds_of(name); };
    const double generated = median("regressor_generation"), minimal = median("minimal_generation");
    const double draws = median("shake_draws");
    if (generated > 0 && minimal > 0) {
        const double per_sample_regressor =
            allocations_per_sample([] { generation().impl().train(true, false); });
        const double per_sample_minimal = allocations_per_sample([] { generation().minimal_generation(); });
        std::printf("\n%zu samples of %zu points, %zu parameters, medians:\n", samples + tests, points, trained);
        std::printf("  regressor %.1f ms (%.0f samples/s), minimal loop %.1f ms (%.0f samples/s)\n", generated * 1e3,
                    (samples + tests) / generated, minimal * 1e3, (samples + tests) / minimal);
        std::printf("  regressor_generation / minimal_generation = %.3f (goal: within 1.25x)\n", generated / minimal);
        if (draws > 0) std::printf("  the draws' share of the regressor's generation: %.0f%%\n", 100 * draws / generated);
        std::printf("  allocations per sample: regressor %.2f, minimal loop %.2f\n", per_sample_regressor,
                    per_sample_minimal);
    }
    const double saving = median("save_train_data"), writing = median("one_write");
    const double loading = median("load_train_data"), reading = median("one_read");
    if (saving > 0 && writing > 0 && loading > 0 && reading > 0) {
        std::printf("\ntraining-data file of %.1f MB in %s, medians:\n", file().bytes.size() / 1e6,
                    bench_directory().c_str());
        std::printf("  save %.1f ms, one write %.1f ms: save_train_data / one_write = %.3f (goal: within 1.3x)\n",
                    saving * 1e3, writing * 1e3, saving / writing);
        std::printf("  load %.1f ms, one read %.1f ms: load_train_data / one_read = %.3f (goal: within 1.3x)\n",
                    loading * 1e3, reading * 1e3, loading / reading);
    }
    return 0;
}
