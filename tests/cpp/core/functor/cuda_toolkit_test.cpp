// Finding the CUDA toolkit and the architecture to compile for.
#include "tavrel/core/functor/cuda_toolkit.hpp"

#include "core/functor/test_support.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using namespace tavrel::core::functor;
using functor_test::scoped_environment;

namespace {

// Bare library names reach the fake runtimes through LD_LIBRARY_PATH, which the loader reads
// only at start-up, so the program starts itself once more with it set. (A run path would not
// do: under the sanitizers their dlopen is the caller that the loader sees.)
__attribute__((constructor)) void find_fake_runtimes_by_bare_name() {
    const char* current = std::getenv("LD_LIBRARY_PATH");
    // This check ends the restart: after execv the variable contains the directory, so the second
    // run returns here. Death-test children inherit the environment and return here too.
    if (current != nullptr && std::strstr(current, TAVREL_FAKE_CUDART_DIR) != nullptr) return;
    // The macro is used instead of fake_dir because this function may run before that string has
    // been initialized.
    std::string value = TAVREL_FAKE_CUDART_DIR;
    // An empty old value is not appended, since the loader reads the empty entry after a trailing
    // colon as the current directory.
    if (current != nullptr && *current != '\0') value += std::string(":") + current;
    ::setenv("LD_LIBRARY_PATH", value.c_str(), 1);
    // The constructor gets no argv, so the arguments are read back from the kernel's copy, where a
    // NUL byte ends each one. Test filters and other flags thus survive the restart.
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    const std::string line((std::istreambuf_iterator<char>(in)), {});
    std::vector<std::string> arguments;
    // For "prog\0--x\0", nine bytes long, the first pass finds the NUL at 4, stores "prog" and
    // moves to 5; the second finds 8, stores "--x" and moves to 9, which ends the loop. An empty
    // argument is kept as an empty string, and a last piece without NUL is taken to the end.
    for (std::size_t start = 0; start < line.size();) {
        const std::size_t end = line.find('\0', start);
        arguments.push_back(line.substr(start, end - start));
        start = end == std::string::npos ? line.size() : end + 1;
    }
    // These pointers lead into the strings of arguments, which must therefore stay alive and
    // unchanged until execv.
    std::vector<char*> argv;
    for (std::string& argument : arguments) argv.push_back(argument.data());
    // execv finds the end of the list by this null pointer.
    argv.push_back(nullptr);
    ::execv("/proc/self/exe", argv.data());
    // Reached only when execv failed, because on success it does not return. Going on would make
    // the bare-name tests fail for a confusing reason, so the process ends here, before main.
    std::perror("re-running the test with LD_LIBRARY_PATH");
    std::_Exit(1);
}

const std::string fake_dir = TAVREL_FAKE_CUDART_DIR;

// The variant names the fake's behaviour: "89" gives libtavrel_fake_cudart_89.so, which a
// bare-name search finds through LD_LIBRARY_PATH, while fake_path gives the full path for copying.
std::string fake_name(const std::string& variant) { return "libtavrel_fake_cudart_" + variant + ".so"; }
std::string fake_path(const std::string& variant) { return fake_dir + "/" + fake_name(variant); }

// A toolkit root of its own with a lib64 folder; copies of the fake runtimes go there.
class fake_root {
public:
    fake_root() : m_directory("tavrel-cuda-root"), m_path(m_directory.path()) { fs::create_directories(m_path / "lib64"); }
    // Variant and file name are separate so that a copy can pose as another library. A test can
    // then tell from the reported architecture which file was really loaded.
    void install(const std::string& variant, const std::string& as_name) const {
        fs::copy_file(fake_path(variant), m_path / "lib64" / as_name, fs::copy_options::overwrite_existing);
    }
    std::string path() const { return m_path.string(); }
    fs::path lib64() const { return m_path / "lib64"; }

private:
    // Must stay declared before m_path, which is initialized from it.
    functor_test::temporary_directory m_directory;
    fs::path m_path;
};

// The separate word keeps "no runtime found" apart from the 75 that a runtime with a failing
// device query gives, and detected_architecture is not called without a runtime.
std::string architecture_of(const cuda_runtime_functions& runtime) {
    return runtime.available ? detected_architecture(runtime) : "unavailable";
}

// Each scenario that depends on the once-per-process probe runs in a fresh process: the death
// test re-runs this program up to the statement, which reports what went wrong on standard
// error and ends with exit code 0 only when all went as expected.
#define EXPECT_SCENARIO_IN_OWN_PROCESS(scenario)                                   \
    EXPECT_EXIT(                                                                    \
        {                                                                           \
            const std::string problem = scenario();                               \
            std::fputs(problem.c_str(), stderr);                                    \
            std::_Exit(problem.empty() ? 0 : 1);                                    \
        },                                                                          \
        ::testing::ExitedWithCode(0), "")

class CudaProbeDeathTest : public ::testing::Test {
protected:
    // The threadsafe style starts the program anew for the statement. A plain fork would inherit
    // the parent's memory, including a probe that had already run there.
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

}  // namespace

// ---- toolkit root and compiler path -------------------------------------------------------

struct root_case {
    // Becomes part of the test's name, so it may hold only letters, digits and underscores.
    const char* what;
    // An absent value is kept distinct from an empty string, so the table can show that both lead
    // to the same fall-through.
    std::optional<std::string> cuda_home;
    std::optional<std::string> cuda_path;
    std::string expected;
};

class ToolkitRoot : public ::testing::TestWithParam<root_case> {};

TEST_P(ToolkitRoot, ComesFromCudaHomeThenCudaPath) {
    const root_case& c = GetParam();
    scoped_environment home("CUDA_HOME", c.cuda_home);
    scoped_environment path("CUDA_PATH", c.cuda_path);
    EXPECT_EQ(cuda_toolkit_root(), c.expected);
}

// With an empty CUDA_HOME the search moves on to CUDA_PATH as if the first were unset, and when
// neither gives a value the root is the empty string rather than an error.
INSTANTIATE_TEST_SUITE_P(
    Environment, ToolkitRoot,
    ::testing::Values(root_case{"home_wins", "/opt/home-cuda", "/opt/path-cuda", "/opt/home-cuda"},
                      root_case{"home_only", "/opt/home-cuda", std::nullopt, "/opt/home-cuda"},
                      root_case{"empty_home_is_unset", "", "/opt/path-cuda", "/opt/path-cuda"},
                      root_case{"path_only", std::nullopt, "/opt/path-cuda", "/opt/path-cuda"},
                      root_case{"both_empty", "", "", ""},
                      root_case{"neither", std::nullopt, std::nullopt, ""}),
    [](const ::testing::TestParamInfo<root_case>& info) { return std::string(info.param.what); });

// A trailing slash on the root is not doubled, and a space in it is passed through without
// quoting.
TEST(NvccPath, JoinsBinAndNvccBelowTheRoot) {
    EXPECT_EQ(nvcc_path("/usr/local/cuda"), "/usr/local/cuda/bin/nvcc");
    EXPECT_EQ(nvcc_path("/opt/cuda/"), "/opt/cuda/bin/nvcc");
    EXPECT_EQ(nvcc_path("relative root"), "relative root/bin/nvcc");
}

// ---- architecture from the environment ----------------------------------------------------

struct arch_case {
    const char* what;
    const char* value;
    const char* flags;
};

class ArchitectureFromEnvironment : public ::testing::TestWithParam<arch_case> {};

TEST_P(ArchitectureFromEnvironment, GivesTheGencodeFlag) {
    scoped_environment arch("TAVREL_CUDA_ARCH", std::string(GetParam().value));
    EXPECT_EQ(cuda_arch_flags(), GetParam().flags);
}

// One leading "sm_" is cut and the rest is put into both halves of the flag: "sm_86" becomes "86",
// while "sm_sm_90" becomes "sm_90" and so yields compute_sm_90 and sm_sm_90. The value is not
// validated, so "9 0" arrives in the flag as it is.
INSTANTIATE_TEST_SUITE_P(
    Values, ArchitectureFromEnvironment,
    ::testing::Values(arch_case{"plain", "86", "-gencode arch=compute_86,code=sm_86"},
                      arch_case{"sm_prefix_removed", "sm_86", "-gencode arch=compute_86,code=sm_86"},
                      arch_case{"prefix_only_at_start", "xsm_86", "-gencode arch=compute_xsm_86,code=sm_xsm_86"},
                      arch_case{"removed_once", "sm_sm_90", "-gencode arch=compute_sm_90,code=sm_sm_90"},
                      arch_case{"malformed_passed_on", "9 0", "-gencode arch=compute_9 0,code=sm_9 0"}),
    [](const ::testing::TestParamInfo<arch_case>& info) { return std::string(info.param.what); });

// ---- the runtime search, one candidate list at a time -------------------------------------

TEST(FindCudaRuntime, TakesTheCopyUnderTheRootBeforeTheBareName) {
    fake_root root;
    root.install("120", fake_name("89"));  // same name as the bare one, answers 12.0
    // The bare name would load the real 89 fake, so the answer "120" can come only from the copy
    // under the root.
    EXPECT_EQ(architecture_of(find_cuda_runtime(root.path(), {fake_name("89")})), "120");
}

TEST(FindCudaRuntime, TriesTheBareNameOfTheSameVersionBeforeTheNextVersion) {
    fake_root root;
    root.install("noattribute", fake_name("89"));  // lacks cudaDeviceGetAttribute: closed
    root.install("120", fake_name("120"));
    // The order is root 89, bare 89, root 120, bare 120. The first is rejected and the second
    // answers "89"; a search that went through the whole root first would have answered "120".
    EXPECT_EQ(architecture_of(find_cuda_runtime(root.path(), {fake_name("89"), fake_name("120")})), "89");
}

TEST(FindCudaRuntime, SkipsLibrariesMissingEitherFunction) {
    EXPECT_EQ(architecture_of(find_cuda_runtime("", {fake_name("noattribute"), fake_name("nodevicequery"),
                                                     fake_name("120")})),
              "120");
    // When no candidate is usable, the result is marked unavailable and nothing is thrown.
    EXPECT_FALSE(find_cuda_runtime("", {fake_name("noattribute"), fake_name("nodevicequery")}).available);
}

TEST(FindCudaRuntime, WithAnEmptyRootTriesOnlyTheBareNames) {
    fake_root root;
    // This file name exists nowhere on the loader's path, so finding it proves that the root was
    // used and missing it proves that an empty root adds no place to search.
    root.install("120", "libtavrel_only_under_root.so");
    EXPECT_EQ(architecture_of(find_cuda_runtime(root.path(), {"libtavrel_only_under_root.so"})), "120");
    EXPECT_FALSE(find_cuda_runtime("", {"libtavrel_only_under_root.so"}).available);
}

TEST(FindCudaRuntime, ReportsAnUnsearchableCandidateAsFilesystemError) {
    fake_root root;
    // Works because nothing was installed: fs::remove deletes a directory only when it is empty.
    // The link then takes its name and points at itself.
    fs::remove(root.lib64());
    fs::create_symlink("lib64", root.lib64());  // a loop: the status query fails with ELOOP
    EXPECT_THROW(find_cuda_runtime(root.path(), {fake_name("89")}), fs::filesystem_error);
}

struct device_case {
    const char* variant;
    const char* architecture;
};

class DetectedArchitecture : public ::testing::TestWithParam<device_case> {};

// Version 8.9 gives 8 * 10 + 9 = 89 and 12.0 gives 120. The last two variants make a query fail
// and must end at 75 instead of a partly computed number.
TEST_P(DetectedArchitecture, IsMajorTimesTenPlusMinorOr75OnAnyError) {
    EXPECT_EQ(architecture_of(find_cuda_runtime("", {fake_name(GetParam().variant)})), GetParam().architecture);
}

INSTANTIATE_TEST_SUITE_P(Devices, DetectedArchitecture,
                         ::testing::Values(device_case{"89", "89"}, device_case{"120", "120"},
                                           device_case{"nodevice", "75"}, device_case{"nominor", "75"}),
                         [](const ::testing::TestParamInfo<device_case>& info) {
                             return std::string("runtime_") + info.param.variant;
                         });

// Uses the machine's own runtime instead of a fake, so it is skipped where none is installed or
// where a device answers; a return of 0 means success.
TEST(FindCudaRuntime, TheInstalledRuntimeWithoutDeviceFallsBackTo75) {
    const std::string root = cuda_toolkit_root();
    const cuda_runtime_functions runtime = find_cuda_runtime(root, cuda_runtime_library_names);
    if (!runtime.available) GTEST_SKIP() << "no CUDA runtime on this machine";
    int device = 0;
    if (runtime.get_device(&device) == 0) GTEST_SKIP() << "this machine has a CUDA device";
    EXPECT_EQ(detected_architecture(runtime), "75");
}

// ---- the process-wide probe ---------------------------------------------------------------

namespace {

// Changes the environment and the global name list without restoring them, which is acceptable
// only because the scenario has a process to itself. TAVREL_CUDA_ARCH is cleared first, since a
// value there would bypass the probe.
std::string scenario_failed_probe_stays_failed() {
    ::unsetenv("TAVREL_CUDA_ARCH");
    ::unsetenv("CUDA_HOME");
    ::unsetenv("CUDA_PATH");
    cuda_runtime_library_names = {"libtavrel_no_such_cudart.so"};
    // The first pass fails for lack of a library. The second has a loadable name in the list and
    // must still throw the same message, which shows that the failure was remembered.
    for (int attempt = 0; attempt < 2; ++attempt) {
        try {
            cuda_arch_flags();
            return "detection succeeded without a runtime";
        } catch (const tavrel::tavrel_exc& error) {
            if (std::string(error.what()) != cuda_runtime_missing_message)
                return std::string("unexpected message: ") + error.what();
        }
        // A runtime that turns up later is not looked for again.
        cuda_runtime_library_names = {fake_name("89")};
    }
    ::setenv("TAVREL_CUDA_ARCH", "sm_80", 1);
    // The variable must win even over a remembered failure, as the message tells users to set it.
    if (cuda_arch_flags() != "-gencode arch=compute_80,code=sm_80") return "TAVREL_CUDA_ARCH ignored";
    return "";
}

std::string scenario_probe_runs_once() {
    ::unsetenv("TAVREL_CUDA_ARCH");
    ::unsetenv("CUDA_PATH");
    fake_root root;
    // The fake takes a real runtime's file name, and the copy under the root is tried before any
    // installed one.
    root.install("89", "libcudart.so.12");
    ::setenv("CUDA_HOME", root.path().c_str(), 1);
    cuda_runtime_library_names = {"libcudart.so.12"};
    // Sized before the threads start, so each thread writes to its own element and no reallocation
    // moves the strings; no lock is needed.
    std::vector<std::string> seen(8);
    std::vector<std::thread> threads;
    for (std::string& flags : seen) threads.emplace_back([&flags] { flags = cuda_arch_flags(); });
    // All threads must be joined before seen is read.
    for (std::thread& thread : threads) thread.join();
    for (const std::string& flags : seen)
        if (flags != "-gencode arch=compute_89,code=sm_89") return "concurrent call gave " + flags;
    // Neither the root nor the names are looked at again once the probe has run.
    ::setenv("CUDA_HOME", "/nonexistent", 1);
    // A second probe would now find the 120 fake, so the unchanged 89 below proves that the first
    // result was kept.
    cuda_runtime_library_names = {fake_name("120")};
    if (cuda_arch_flags() != "-gencode arch=compute_89,code=sm_89") return "the probe ran again";
    return "";
}

// Unlike a missing runtime, a filesystem error must not count as a finished probe: once the cause
// is gone, the next call in the same process searches again.
std::string scenario_probe_runs_again_after_filesystem_error() {
    ::unsetenv("TAVREL_CUDA_ARCH");
    ::unsetenv("CUDA_PATH");
    fake_root root;
    fs::remove(root.lib64());
    fs::create_symlink("lib64", root.lib64());
    ::setenv("CUDA_HOME", root.path().c_str(), 1);
    cuda_runtime_library_names = {"libcudart.so.11"};
    try {
        cuda_arch_flags();
        return "an unsearchable candidate was not reported";
    } catch (const fs::filesystem_error&) {
    }
    // Removes the link itself without following it, so that a real lib64 folder can take its
    // place.
    fs::remove(root.lib64());
    fs::create_directories(root.lib64());
    root.install("120", "libcudart.so.11");
    if (cuda_arch_flags() != "-gencode arch=compute_120,code=sm_120") return "the probe did not run again";
    return "";
}

std::string scenario_runtime_without_device() {
    ::unsetenv("TAVREL_CUDA_ARCH");
    cuda_runtime_library_names = {fake_name("nodevice")};
    // An exception here would leave the death-test statement and fail the test, so a missing fake
    // cannot pass for a missing device.
    const std::string flags = cuda_arch_flags();
    return flags == "-gencode arch=compute_75,code=sm_75" ? "" : "got " + flags;
}

}  // namespace


TEST_F(CudaProbeDeathTest, FailedProbeStaysFailedButTheEnvironmentStillWorks) {
    EXPECT_SCENARIO_IN_OWN_PROCESS(scenario_failed_probe_stays_failed);
}

TEST(CudaProbeMessage, IsTheFullTextVerbatim) {
    // The scenario above compares the thrown text with this same constant, so only this literal
    // would notice a change in the wording.
    EXPECT_STREQ(cuda_runtime_missing_message,
                 "GPU JIT: could not load CUDA runtime (cudart) for architecture auto-detection. "
                 "Install the CUDA toolkit, ensure cudart is discoverable (Windows: add the toolkit "
                 "bin directory to PATH or set CUDA_PATH; Linux: libcudart in the dynamic linker path "
                 "or under $CUDA_HOME/lib64), or set TAVREL_CUDA_ARCH (e.g. sm_89).");
}

TEST_F(CudaProbeDeathTest, SuccessfulProbeRunsOnceEvenUnderConcurrentFirstCalls) {
    EXPECT_SCENARIO_IN_OWN_PROCESS(scenario_probe_runs_once);
}

TEST_F(CudaProbeDeathTest, ProbeLeftThroughFilesystemErrorRunsAgain) {
    EXPECT_SCENARIO_IN_OWN_PROCESS(scenario_probe_runs_again_after_filesystem_error);
}

TEST_F(CudaProbeDeathTest, RuntimeWithoutDeviceGives75) {
    EXPECT_SCENARIO_IN_OWN_PROCESS(scenario_runtime_without_device);
}
