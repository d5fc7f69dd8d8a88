// The device-code header compiled by the real CUDA compiler in several instantiations.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "tavrel/core/functor/cuda_toolkit.hpp"
#include "tavrel/core/functor/gpu_integration_header.hpp"

namespace fs = std::filesystem;

namespace {

// Rules of 15 (even half) and 21 (odd half) points; boxes of 1 to 3 dimensions; Filon's
// rules of 3 and 101 points; the default and a small list size of the adaptive routines.
const char* const kernel_source = R"CUDA(
#include "gpu_integration.cuh"

struct gaussian {
    double width;
    __device__ double operator()(double x) const { return exp(-x * x / width); }
    __device__ double operator()(const double* x) const { return exp(-x[0] * x[0] / width); }
};

template <int HALF, int MAXDEPTH>
__device__ double one_dimensional(const double* xgk, const double* wgk, const double* wg) {
    gaussian f{0.5};
    double abserr, resabs, resasc;
    double value = tavrel_gpu::dev_gkq<gaussian, HALF>(f, -1.0, 1.0, xgk, wgk, wg, HALF, abserr, resabs, resasc);
    return value + tavrel_gpu::dev_agkq<gaussian, HALF, MAXDEPTH>(f, -1.0, 1.0, 0.0, 1e-10, 50, xgk, wgk, wg, HALF);
}

template <int HALF, int ND, int MAXSUB>
__device__ double box(const double* xgk, const double* wgk, const double* wg) {
    auto f = [] (const double* x) { double s = 0.0; for (int d = 0; d < ND; ++d) s += x[d] * x[d]; return exp(-s); };
    double lower[ND], upper[ND], centre[ND], width[ND];
    for (int d = 0; d < ND; ++d) { lower[d] = -1.0; upper[d] = 1.0; centre[d] = 0.0; width[d] = 1.0; }
    double abserr, resabs;
    double value = tavrel_gpu::dev_gkq_nd<decltype(f), HALF, ND>(f, centre, width, xgk, wgk, wg, HALF, abserr, resabs);
    return value + tavrel_gpu::dev_amgkq_nd<decltype(f), HALF, ND, 2 * HALF - 1, MAXSUB>(f, lower, upper, 0.0, 1e-8, 20, xgk, wgk, wg, HALF);
}

__global__ void integrate(const double* xgk, const double* wgk, const double* wg, double* out) {
    gaussian f{2.0};
    out[0] = one_dimensional<8, 200>(xgk, wgk, wg);
    out[1] = one_dimensional<11, 16>(xgk, wgk, wg);
    out[2] = box<8, 1, 200>(xgk, wgk, wg) + box<11, 2, 200>(xgk, wgk, wg) + box<4, 3, 8>(xgk, wgk, wg);
    out[3] = tavrel_gpu::dev_filon_cos<gaussian, 3>(f, 0.0, 1.0, 10.0) +
             tavrel_gpu::dev_filon_sin<gaussian, 101>(f, 0.0, 1.0, 10.0);
    double a, b, c;
    tavrel_gpu::filon_abg(0.1, a, b, c);
    out[4] = a + b + c + tavrel_gpu::rescale_error(1e-6, 1.0, 1.0) + tavrel_gpu::detail_nd::ipow<4>(3);
}

extern "C" int tavrel_gpu_jit_launch() { return 0; }
)CUDA";

// Makes one shell word of any text. Nothing is expanded inside single quotes, and a quote in the
// text closes the word, adds an escaped quote and opens it again: it's becomes 'it'\''s'.
std::string quoted(const std::string& text) {
    std::string out = "'";
    for (char c : text) out += (c == '\'') ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

}  // namespace

TEST(GpuIntegrationNvcc, CompilesInSeveralInstantiations) {
    const std::string root = tavrel::core::functor::cuda_toolkit_root();
    // The compiler's path is derived only from a known root; an empty root gives an empty path and
    // so the skip below.
    const std::string nvcc = root.empty() ? std::string() : tavrel::core::functor::nvcc_path(root);
    if (nvcc.empty() || !fs::exists(nvcc)) GTEST_SKIP() << "no CUDA compiler (CUDA_HOME or CUDA_PATH)";

    // mkdtemp replaces the six X's in place, so the pattern has to be a writable string and not a
    // temporary. The new directory is unique, which keeps runs side by side apart.
    std::string pattern = (fs::temp_directory_path() / "tavrel-gpu-integration-XXXXXX").string();
    const fs::path dir = ::mkdtemp(pattern.data());
    {
        // The name must be the one in the kernel's include line; a quoted include is looked up
        // beside the including file, so no include path is needed. The block closes both files
        // before the compiler reads them.
        std::ofstream header(dir / "gpu_integration.cuh", std::ios::binary);
        // Written by its explicit size, so the header need not end in a null byte and none is
        // added to the file.
        header.write(tavrel::core::functor::gpu_integration_header,
                     static_cast<std::streamsize>(tavrel::core::functor::gpu_integration_header_size));
        std::ofstream kernel(dir / "kernel.cu", std::ios::binary);
        kernel << kernel_source;
    }
    const fs::path log = dir / "nvcc.log";
    // With -c the work ends at an object file and no kernel is run, so the test needs the compiler
    // but no GPU. Errors are redirected after the output, which sends both to the log.
    const std::string command = quoted(nvcc) + " -c -O2 --use_fast_math -gencode arch=compute_75,code=sm_75 " +
                                quoted((dir / "kernel.cu").string()) + " -o " + quoted((dir / "kernel.o").string()) +
                                " > " + quoted(log.string()) + " 2>&1";
    const int status = std::system(command.c_str());
    std::ifstream in(log);
    // The empty braces make the end-of-stream iterator, so the whole log is read, to be shown when
    // a check fails.
    const std::string output((std::istreambuf_iterator<char>(in)), {});
    // The exit code has a meaning only if the command ended normally, so that is tested first.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << output;
    EXPECT_TRUE(fs::exists(dir / "kernel.o"));
    // Even a successful compilation fails the test if the word appears anywhere in the log, be it
    // about the header, the kernel or the compiler's options.
    EXPECT_EQ(output.find("warning"), std::string::npos) << output;
    std::error_code ignored;
    // The checks above do not end the test, so the directory is removed after a failure too. The
    // error code keeps a failed removal from throwing.
    fs::remove_all(dir, ignored);
}
