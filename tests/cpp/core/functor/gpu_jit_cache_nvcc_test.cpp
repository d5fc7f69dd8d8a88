// The GPU kernel cache with the real CUDA compiler: a tiny kernel built, loaded, called,
// released, reloaded without compiling, and rebuilt when its source changes; the compiler's
// intermediate files kept in a private directory.
#include "tavrel/core/functor/gpu_jit_cache.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "core/functor/test_support.hpp"
#include "tavrel/core/functor/cuda_toolkit.hpp"

namespace fs = std::filesystem;
using tavrel::core::functor::GpuJitCache;
using tavrel::core::functor::GpuJitModule;
using functor_test::scoped_environment;

namespace {

// The entry reports the source's version and how many devices the runtime sees (-1 when it
// cannot tell, as on a machine without a GPU). It uses the device-code header, so that the
// header beside the source is part of the build.
std::string kernel_source(int version) {
    return R"CUDA(
#include "gpu_integration.cuh"

__global__ void integrate(double* out) {
    auto f = [] (double x) { return x * x; };
    out[0] = tavrel_gpu::dev_filon_cos<decltype(f), 5>(f, 0.0, 1.0, 0.0);
}

extern "C" int tavrel_gpu_jit_launch(int* devices) {
    int count = 0;
    *devices = cudaGetDeviceCount(&count) == cudaSuccess ? count : -1;
    if (*devices > 0) {
        double* out = nullptr;
        if (cudaMalloc(&out, sizeof(double)) == cudaSuccess) {
            integrate<<<1, 1>>>(out);
            cudaDeviceSynchronize();
            cudaFree(out);
        }
    }
    return )CUDA" + std::to_string(version) + ";\n}\n";
}

int call(const std::shared_ptr<GpuJitModule>& module, int& devices) {
    return reinterpret_cast<int (*)(int*)>(module->launch)(&devices);
}

// A cache base of the test's own, for the toolkit this machine has (skipped without one).
class GpuJitCacheNvcc : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string root = tavrel::core::functor::cuda_toolkit_root();
        if (root.empty() || !fs::exists(tavrel::core::functor::nvcc_path(root))) GTEST_SKIP() << "no CUDA compiler";
    }
    fs::path directory(const std::string& key) const { return scratch.path() / "tavrel-gpu-jit" / key; }

    functor_test::temporary_directory scratch{"tavrel-gpu-jit-nvcc"};
    scoped_environment xdg{"XDG_CACHE_HOME", scratch.path().string()};
    scoped_environment arch{"TAVREL_CUDA_ARCH", std::string("sm_75")};
    GpuJitCache& cache = GpuJitCache::instance();
};

}  // namespace

TEST_F(GpuJitCacheNvcc, BuildsReloadsAndRebuildsARealKernel) {
    // The comma keeps the compiler's intermediate files out of the key's directory: they go to a
    // private directory in TMPDIR, removed after each build.
    const fs::path outside = scratch.path() / "outside";
    fs::create_directory(outside);
    fs::permissions(outside, fs::perms::owner_all);
    scoped_environment temporary("TMPDIR", outside.string());
    // Spaces and punctuation that the compiler's own shell leaves alone are kept in the key.
    const std::string key = "kernels/odd name; & (1) [x] {y} #%!=,@^+~ \xC3\xA9";
    const fs::path dir = directory(key);

    int devices = -2;
    fs::file_time_type built;
    {
        const auto module = cache.get_or_build(key, kernel_source(1));
        EXPECT_EQ(call(module, devices), 1);
        EXPECT_GE(devices, -1);
        built = fs::last_write_time(dir / "libtavrel_gpu_jit.so");
    }

    // Released: loaded again from disk without the compiler (the log would be replaced).
    const auto log_time = fs::last_write_time(dir / "nvcc_build.log");
    const auto reloaded = cache.get_or_build(key, kernel_source(1));
    EXPECT_EQ(call(reloaded, devices), 1);
    EXPECT_EQ(fs::last_write_time(dir / "nvcc_build.log"), log_time);
    EXPECT_EQ(fs::last_write_time(dir / "libtavrel_gpu_jit.so"), built);

    // A second key naming the same directory, with a new source, while the first build is still
    // loaded: the new library must be the one that answers.
    const auto rebuilt = cache.get_or_build(key + "/", kernel_source(2));
    EXPECT_EQ(call(rebuilt, devices), 2);
    EXPECT_EQ(call(reloaded, devices), 1);
    EXPECT_GT(fs::last_write_time(dir / "nvcc_build.log"), log_time);
    EXPECT_TRUE(fs::is_empty(outside));
}

TEST_F(GpuJitCacheNvcc, KeepsItsIntermediateFilesInTheKeysDirectory) {
    // Where the compiler would put them by itself leads nowhere.
    scoped_environment temporary("TMPDIR", (scratch.path() / "missing").string());
    const std::string key = "kernels/plain name";
    int devices = -2;
    EXPECT_EQ(call(cache.get_or_build(key, kernel_source(3)), devices), 3);
    for (const fs::directory_entry& entry : fs::directory_iterator(directory(key)))
        EXPECT_NE(entry.path().filename().string().rfind(".nvcc_tmp.", 0), 0u) << "left behind: " << entry.path();
}
