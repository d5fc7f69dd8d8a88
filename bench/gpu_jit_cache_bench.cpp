// The kernel cache's two fast roads: a live module (one map lookup under the lock) against a
// bare locked map lookup, and the reload of a compiled, released key (check the directories on
// the way, compare the sources, open the library) against a bare dlopen/dlsym/dlclose of the
// same library; and the check of an existing key directory's path, from the root down, against
// the single status query of the key directory that a check by path alone would make.
#include <benchmark/benchmark.h>

#include "bench_support.hpp"
#include <dlfcn.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include "tavrel/core/functor/detail/safe_cache_directory.hpp"
#include "tavrel/core/functor/gpu_jit_cache.hpp"

namespace fs = std::filesystem;
using tavrel::core::functor::GpuJitCache;
using tavrel::core::functor::GpuJitModule;

namespace {

// A kernel source of a realistic size (the cache reads and compares it on every reload).
const std::string source = [] {
    std::string text = "#include \"gpu_integration.cuh\"\n";
    for (int i = 0; i < 200; ++i) text += "__device__ double term" + std::to_string(i) + "(double x) { return x * " + std::to_string(i) + "; }\n";
    return text + "extern \"C\" int tavrel_gpu_jit_launch() { return 1; }\n";
}();

fs::path scratch;

fs::path reload_directory() { return scratch / "cache" / "tavrel-gpu-jit" / "reload"; }

void set_up_stand_in_toolkit() {
    std::string pattern = (fs::temp_directory_path() / "tavrel-gpu-jit-bench-XXXXXX").string();
    scratch = ::mkdtemp(pattern.data());
    fs::create_directories(scratch / "cuda" / "bin");
    {
        std::ofstream nvcc(scratch / "cuda" / "bin" / "nvcc");
        nvcc << "#!/bin/sh\nout=\nwhile [ $# -gt 0 ]; do if [ \"$1\" = -o ]; then out=\"$2\"; fi; shift; done\n"
             << "cp '" << TAVREL_BENCH_JIT_ENTRY << "' \"$out\"\n";
    }
    fs::permissions(scratch / "cuda" / "bin" / "nvcc", fs::perms::owner_all);
    ::setenv("CUDA_HOME", (scratch / "cuda").c_str(), 1);
    ::setenv("XDG_CACHE_HOME", (scratch / "cache").c_str(), 1);
    ::setenv("TAVREL_CUDA_ARCH", "75", 1);
}

void live_module(benchmark::State& state) {
    GpuJitCache& cache = GpuJitCache::instance();
    const auto held = cache.get_or_build("live", source);
    for (auto _ : state) benchmark::DoNotOptimize(cache.get_or_build("live", source));
}
BENCHMARK(live_module);

void locked_map_lookup(benchmark::State& state) {
    std::mutex lock;
    std::unordered_map<std::string, std::weak_ptr<int>> map;
    const auto held = std::make_shared<int>(1);
    map["live"] = held;
    const std::string key = "live";
    for (auto _ : state) {
        std::shared_ptr<int> found;
        {
            std::lock_guard<std::mutex> guard(lock);
            const auto it = map.find(key);
            if (it != map.end()) found = it->second.lock();
        }
        benchmark::DoNotOptimize(found);
    }
}
BENCHMARK(locked_map_lookup);

void reload_released_key(benchmark::State& state) {
    GpuJitCache& cache = GpuJitCache::instance();
    cache.get_or_build("reload", source);  // compiled once, released at once
    for (auto _ : state) benchmark::DoNotOptimize(cache.get_or_build("reload", source)->launch);
}
BENCHMARK(reload_released_key);

void bare_dlopen(benchmark::State& state) {
    const std::string library = (reload_directory() / "libtavrel_gpu_jit.so").string();
    for (auto _ : state) {
        void* handle = ::dlopen(library.c_str(), RTLD_NOW);
        benchmark::DoNotOptimize(::dlsym(handle, "tavrel_gpu_jit_launch"));
        ::dlclose(handle);
    }
}
BENCHMARK(bare_dlopen);

void key_directory_walk(benchmark::State& state) {
    const fs::path directory = reload_directory();
    for (auto _ : state) tavrel::core::functor::detail::make_safe_cache_directory(directory);
}
BENCHMARK(key_directory_walk);

void key_directory_stat(benchmark::State& state) {
    const std::string directory = reload_directory().string();
    for (auto _ : state) {
        struct stat status {};
        benchmark::DoNotOptimize(::stat(directory.c_str(), &status));
    }
}
BENCHMARK(key_directory_stat);

}  // namespace

int main(int argc, char** argv) {
    set_up_stand_in_toolkit();
    benchmark::Initialize(&argc, argv);
    tavrel_bench::timing_reporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.print_ratio("live_module", "locked_map_lookup");
    reporter.print_ratio("reload_released_key", "bare_dlopen");
    reporter.print_ratio("key_directory_walk", "key_directory_stat");
    benchmark::Shutdown();
    std::error_code ignored;
    fs::remove_all(scratch, ignored);
    return 0;
}
