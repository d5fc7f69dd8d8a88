// One read of a 10^6-row, three-column text file by the text reader, and one read through a
// loaded text-file data set (a change of "Skip Rows", which reads the file again and rebuilds the
// working arrays), against the single-thread limit (the same bytes read and every field parsed
// by fast_float in a minimal loop) and against numpy.loadtxt of the same file in a Python
// subprocess. Prints time ratios and peak memory.
//
// Goals: both at least 3x faster than numpy.loadtxt and within 1.5x of the limit; the read
// holds no more than its table of values and the final arrays.
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include "bench_support.hpp"
#include <fast_float/fast_float.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "tavrel/core/data/detail/text_reader.hpp"
#include "tavrel/core/data/text_data.hpp"
#include "tavrel/core/entities/implementation_access.hpp"

namespace {

namespace fs = std::filesystem;
using tavrel::core::data::detail::read_text_data;
using tavrel::core::data::detail::text_read_options;

constexpr int row_count = 1000000;
const char* const python = "/usr/bin/python3.11";

std::string data_file;

void write_data_file(const std::string& path) {
    std::FILE* file = std::fopen(path.c_str(), "w");
    if (!file) throw std::runtime_error("cannot write " + path);
    std::fputs("# generated reflectivity-like curve\n# q  intensity  error\n", file);
    std::mt19937_64 random(42);
    std::uniform_real_distribution<double> q(0.001, 0.5), decades(-6.0, 3.0), fraction(0.01, 0.1);
    for (int i = 0; i < row_count; ++i) {
        const double intensity = std::pow(10.0, decades(random));
        std::fprintf(file, "%.10g %.10g %.10g\n", q(random), intensity, intensity * fraction(random));
    }
    std::fclose(file);
}

text_read_options reader_options() {
    text_read_options options;
    options.file_path = data_file;
    options.errors_column = 2;
    return options;
}

void reader(benchmark::State& state) {
    const text_read_options options = reader_options();
    for (auto _ : state) {
        auto result = read_text_data(options);
        benchmark::DoNotOptimize(result.intensities.data());
    }
    state.SetBytesProcessed(static_cast<long long>(state.iterations()) *
                            static_cast<long long>(fs::file_size(data_file)));
}

// The data set of the file with its error column, read once by the factory (and again for its
// name and notes).
tavrel::core::data_t loaded_data_set() {
    return tavrel::text_file_data(data_file, " ", 0, "#", "0", 1, 2, -1, "curve", "", true);
}

// Sets "Skip Rows" as a widget does; the file's first two lines are comments, so 0 and 1 read the
// same rows.
void change_skip_rows(tavrel::core::data_t& data, int value) {
    for (tavrel::core::setting_t& setting : data.settings(0)) {
        auto& impl = *tavrel::core::entities::implementation_access::get(setting);
        if (impl.label() == "Skip Rows") impl.set(tavrel::core::entities::setting_value_t(value), false);
    }
}

const tavrel::core::data::abc_data_i& impl_of(tavrel::core::data_t& data) {
    return *tavrel::core::entities::implementation_access::get(data);
}

void data_set_reread(benchmark::State& state) {
    tavrel::core::data_t data = loaded_data_set();
    int skip_rows = 0;
    for (auto _ : state) {
        skip_rows = 1 - skip_rows;
        change_skip_rows(data, skip_rows);
        benchmark::DoNotOptimize(impl_of(data).intensities().data());
    }
    if (impl_of(data).size() != static_cast<std::size_t>(row_count)) state.SkipWithError("data set lost rows");
    state.SetBytesProcessed(static_cast<long long>(state.iterations()) *
                            static_cast<long long>(fs::file_size(data_file)));
}

// The single-thread limit: read the bytes and parse every field with fast_float, nothing else.
void fast_float_limit(benchmark::State& state) {
    const std::size_t size = fs::file_size(data_file);
    std::vector<char> bytes(size);
    for (auto _ : state) {
        const int fd = ::open(data_file.c_str(), O_RDONLY);
        std::size_t got = 0;
        while (got < size) {
            const ssize_t count = ::read(fd, bytes.data() + got, size - got);
            if (count <= 0) break;
            got += static_cast<std::size_t>(count);
        }
        ::close(fd);
        const char* p = bytes.data();
        const char* end = p + got;
        double sum = 0.0;
        while (p < end) {
            const char c = *p;
            if (c == ' ' || c == '\n' || c == '\t' || c == '\r') {
                ++p;
            } else if (c == '#') {
                while (p < end && *p != '\n') ++p;
            } else {
                double value;
                const auto parsed = fast_float::from_chars(p, end, value);
                sum += value;
                p = parsed.ptr == p ? p + 1 : parsed.ptr;
            }
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetBytesProcessed(static_cast<long long>(state.iterations()) * static_cast<long long>(size));
}

long long max_rss_bytes() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return static_cast<long long>(usage.ru_maxrss) * 1024;
}

// The process's resident size and its peak since the peak was last reset, from /proc; -1 when
// not available.
long long status_bytes(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::string prefix = std::string(field) + ":";
    while (std::getline(status, line))
        if (line.compare(0, prefix.size(), prefix) == 0) return std::atoll(line.c_str() + prefix.size()) * 1024;
    return -1;
}

// Lets the peak start again from the present resident size (Linux 4.0 and later).
bool reset_peak_rss() {
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
    clear.flush();
    return static_cast<bool>(clear);
}

struct numpy_figures {
    bool ran = false;
    double seconds = 0.0;
    double traced_peak = 0.0;
    double rss_growth = 0.0;
};

numpy_figures run_numpy(const fs::path& folder) {
    const fs::path script = folder / "loadtxt.py";
    std::ofstream(script) << R"(import resource, sys, time, tracemalloc
import numpy
path = sys.argv[1]
rss_before = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
times = []
for repetition in range(5):
    start = time.perf_counter()
    table = numpy.loadtxt(path)
    times.append(time.perf_counter() - start)
    if repetition == 0:
        rss_after = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
    assert table.shape == (1000000, 3)
    del table
tracemalloc.start()
table = numpy.loadtxt(path)
peak = tracemalloc.get_traced_memory()[1]
tracemalloc.stop()
print(sorted(times)[len(times) // 2], peak, (rss_after - rss_before) * 1024)
)";
    const std::string command = std::string(python) + " '" + script.string() + "' '" + data_file + "' 2>/dev/null";
    numpy_figures figures;
    std::FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return figures;
    figures.ran = std::fscanf(pipe, "%lf %lf %lf", &figures.seconds, &figures.traced_peak, &figures.rss_growth) == 3;
    const int status = ::pclose(pipe);
    figures.ran = figures.ran && status == 0;
    return figures;
}

double megabytes(double bytes) { return bytes / (1024.0 * 1024.0); }

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    std::string pattern = (fs::temp_directory_path() / "text_reader_bench_XXXXXX").string();
    if (!::mkdtemp(pattern.data())) return 1;
    const fs::path folder = pattern;
    data_file = (folder / "curve.dat").string();
    write_data_file(data_file);
    const double file_megabytes = megabytes(static_cast<double>(fs::file_size(data_file)));

    // One read measured alone, before anything else grows the process: the growth of its peak
    // resident size is what the read held at most.
    const long long rss_before = max_rss_bytes();
    double result_megabytes = 0.0;
    {
        const auto result = read_text_data(reader_options());
        result_megabytes = megabytes(8.0 * static_cast<double>(result.coordinates.size() + result.intensities.size() +
                                                                result.errors.size()));
    }
    const double read_rss_growth = megabytes(static_cast<double>(max_rss_bytes() - rss_before));

    // One read through a loaded data set measured alone: how far the peak rises above what the
    // data set already holds (its loaded and working arrays stay until the new ones are built).
    double reread_rss_growth = -1.0;
    double data_set_megabytes = 0.0;
    {
        tavrel::core::data_t data = loaded_data_set();
        const auto& impl = impl_of(data);
        data_set_megabytes = megabytes(
            8.0 * static_cast<double>(impl.ini_coordinates().size() + impl.ini_intensities().size() +
                                      impl.ini_errors().size() + impl.coordinates().size() +
                                      impl.intensities().size() + impl.errors().size()) +
            static_cast<double>(impl.mask().size()));
        const long long resident = status_bytes("VmRSS");
        if (resident >= 0 && reset_peak_rss()) {
            change_skip_rows(data, 1);
            const long long peak = status_bytes("VmHWM");
            if (peak >= 0) reread_rss_growth = megabytes(static_cast<double>(peak - resident));
        }
    }

    for (auto* registered : {benchmark::RegisterBenchmark("text_reader/read", reader),
                             benchmark::RegisterBenchmark("text_data/skip_rows_change", data_set_reread),
                             benchmark::RegisterBenchmark("text_reader/fast_float_limit", fast_float_limit)})
        registered->Unit(benchmark::kMillisecond)->Iterations(3)->Repetitions(9)->ReportAggregatesOnly(true);
    tavrel_bench::timing_reporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    const numpy_figures numpy = run_numpy(folder);
    std::error_code ignored;
    fs::remove_all(folder, ignored);

    // The machine may be shared: the median of the repetitions is the figure compared.
    const double read_seconds = reporter.median_seconds_of("text_reader/read");
    const double reread_seconds = reporter.median_seconds_of("text_data/skip_rows_change");
    const double limit_seconds = reporter.median_seconds_of("text_reader/fast_float_limit");
    std::printf("\nfile: %d rows x 3 columns, %.1f MB\n", row_count, file_megabytes);
    std::printf("medians of repeated runs\nreader             %8.1f ms\n", read_seconds * 1e3);
    std::printf("data set re-read   %8.1f ms   (a change of \"Skip Rows\": read and working-array rebuild)\n",
                reread_seconds * 1e3);
    std::printf("fast_float limit   %8.1f ms   reader / limit = %.2f, data set / limit = %.2f (goal <= 1.5)\n",
                limit_seconds * 1e3, read_seconds / limit_seconds, reread_seconds / limit_seconds);
    if (numpy.ran)
        std::printf("numpy.loadtxt      %8.1f ms   numpy / reader = %.2f, numpy / data set = %.2f (goal >= 3)\n",
                    numpy.seconds * 1e3, numpy.seconds / read_seconds, numpy.seconds / reread_seconds);
    else
        std::printf("numpy.loadtxt      not run (%s with numpy unavailable)\n", python);
    std::printf("peak memory of one read (growth of the peak resident size): reader %.1f MB, result arrays %.1f MB\n",
                read_rss_growth, result_megabytes);
    if (reread_rss_growth >= 0)
        std::printf("peak memory of one data-set re-read (peak above the resident size before): %.1f MB, "
                    "beside the %.1f MB of arrays the data set holds\n",
                    reread_rss_growth, data_set_megabytes);
    if (numpy.ran)
        std::printf("peak memory of one read (growth of the peak resident size): numpy.loadtxt %.1f MB "
                    "(tracemalloc peak %.1f MB)\n",
                    megabytes(numpy.rss_growth), megabytes(numpy.traced_peak));
    benchmark::Shutdown();
    return 0;
}
