// Writing and reading one 10^7-element double array record through the archives, to and from a
// file in the page cache, against a plain ostream::write / istream::read of the same bytes. Both
// readers allocate a fresh buffer each time, as the record reader does, and give it the same
// huge-page advice before filling it: the reference has every advantage of the measured code, so
// the ratio shows what the record itself costs. Prints the ratios, goal met or not.
#include <benchmark/benchmark.h>

#include "bench_support.hpp"

#include <cstdio>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>
#include <unistd.h>

#include "tavrel/core/data/detail/huge_pages.hpp"
#include "tavrel/serialization/array_records.hpp"

namespace {

constexpr std::size_t element_count = 10'000'000;

// The process id in the name keeps two benchmark processes running at once from overwriting each
// other's file. All four benchmarks share this one path, so each write truncates what the previous
// one left.
const std::string& file_path() {
    static const std::string path = "/tmp/tavrel_array_record_bench_" + std::to_string(getpid()) + ".bin";
    return path;
}

const tavrel::core::array_t<double>& source() {
    static const tavrel::core::array_t<double> array = [] {
        tavrel::core::array_t<double> values(element_count);
        // Multiples of one half are exact in a double: element 3 holds 1.5.
        for (std::size_t i = 0; i < element_count; ++i) values.data()[i] = 0.5 * double(i);
        return values;
    }();
    return array;
}

void write_record() {
    std::ofstream out(file_path(), std::ios::binary | std::ios::trunc);
    // The archive keeps a reference to the stream, so it is declared after it and destroyed first.
    // The stream then flushes and closes on return, which puts that cost inside the timed pass.
    cereal::BinaryOutputArchive archive(out);
    tavrel::save_double_array(archive, source());
}

void write_raw() {
    std::ofstream out(file_path(), std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(source().data()), std::streamsize(element_count * sizeof(double)));
}

void record_write(benchmark::State& state) {
    for (auto _ : state) write_record();
    // Total over all passes: 10 iterations of 80,000,000 bytes count as 800,000,000.
    state.SetBytesProcessed(std::int64_t(state.iterations() * element_count * sizeof(double)));
}

void raw_write(benchmark::State& state) {
    for (auto _ : state) write_raw();
    state.SetBytesProcessed(std::int64_t(state.iterations() * element_count * sizeof(double)));
}

void record_read(benchmark::State& state) {
    // Written before the timed loop, because the file may still hold the raw layout, which the
    // record loader does not expect.
    write_record();
    for (auto _ : state) {
        std::ifstream in(file_path(), std::ios::binary);
        cereal::BinaryInputArchive archive(in);
        tavrel::core::array_t<double> array;
        tavrel::load_double_array(archive, array);
        benchmark::DoNotOptimize(array.data());
    }
    state.SetBytesProcessed(std::int64_t(state.iterations() * element_count * sizeof(double)));
}

void raw_read(benchmark::State& state) {
    write_raw();
    for (auto _ : state) {
        std::ifstream in(file_path(), std::ios::binary);
        std::unique_ptr<double[]> buffer(new double[element_count]);
        tavrel::core::data::detail::advise_huge_pages(buffer.get(), element_count * sizeof(double));
        in.read(reinterpret_cast<char*>(buffer.get()), std::streamsize(element_count * sizeof(double)));
        benchmark::DoNotOptimize(buffer.get());
    }
    state.SetBytesProcessed(std::int64_t(state.iterations() * element_count * sizeof(double)));
}

// MinTime becomes part of the reported name, as in "raw_write/min_time:1.000". Changing it here
// without changing the names in main makes the ratio lines silently disappear.
BENCHMARK(raw_write)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(record_write)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(raw_read)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(record_read)->Unit(benchmark::kMillisecond)->MinTime(1.0);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    tavrel_bench::timing_reporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::remove(file_path().c_str());
    // A record time of 60 ms against 50 ms raw prints 1.200. The goal is only printed, so missing
    // it does not change the exit code.
    reporter.print_ratio("record_write/min_time:1.000", "raw_write/min_time:1.000", "within 1.2");
    reporter.print_ratio("record_read/min_time:1.000", "raw_read/min_time:1.000", "within 1.2");
    benchmark::Shutdown();
    return 0;
}
