// Where the CUDA toolkit lies, where its compiler is, and which GPU architecture to compile for.
//
// Only the GPU compiler's translation unit includes this (and the tests): everything here has
// internal linkage, so the probe state is that unit's own and nothing clashes with the same
// names compiled into the framework's other extension modules. The CUDA runtime is not linked:
// it is looked for with the dynamic loader, once per process, and only when the architecture
// has to be detected.
#pragma once

#include <dlfcn.h>

#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "tavrel/core/entities/errors.hpp"
#include "tavrel/core/functor/detail/environment.hpp"

namespace tavrel::core::functor {
namespace {

// The two runtime entry points the detection needs; the results are the runtime's error
// codes, 0 for success.
using cuda_get_device_fn = int (*)(int* device);
using cuda_device_get_attribute_fn = int (*)(int* value, int attribute, int device);

// What one search for the runtime found. A handle that was found stays open for the process.
struct cuda_runtime_functions {
    bool available = false;
    cuda_get_device_fn get_device = nullptr;
    cuda_device_get_attribute_fn get_attribute = nullptr;
};

constexpr int cuda_attribute_compute_capability_major = 75;
constexpr int cuda_attribute_compute_capability_minor = 76;

constexpr const char* cuda_runtime_missing_message =
    "GPU JIT: could not load CUDA runtime (cudart) for architecture auto-detection. Install the "
    "CUDA toolkit, ensure cudart is discoverable (Windows: add the toolkit bin directory to PATH "
    "or set CUDA_PATH; Linux: libcudart in the dynamic linker path or under $CUDA_HOME/lib64), or "
    "set TAVREL_CUDA_ARCH (e.g. sm_89).";

// Newest first. Replaced only by tests, before the process's first probe.
std::vector<std::string> cuda_runtime_library_names = {
    "libcudart.so.13", "libcudart.so.12", "libcudart.so.11", "libcudart.so.10", "libcudart.so"};

// The process-wide probe state: set at most once, never freed.
std::once_flag cuda_runtime_probe_flag;
cuda_runtime_functions cuda_runtime;

inline std::string cuda_toolkit_root() {
    if (const char* home = detail::nonempty_environment_value("CUDA_HOME")) return home;
    if (const char* path = detail::nonempty_environment_value("CUDA_PATH")) return path;
    return {};
}

inline std::string nvcc_path(const std::string& root) {
    return (std::filesystem::path(root) / "bin" / "nvcc").string();
}

// Opens one candidate and keeps it only when it has both functions.
inline bool try_cuda_runtime(const char* library, cuda_runtime_functions& found) {
    void* handle = ::dlopen(library, RTLD_NOW);
    if (handle == nullptr) return false;
    void* get_device = ::dlsym(handle, "cudaGetDevice");
    void* get_attribute = ::dlsym(handle, "cudaDeviceGetAttribute");
    if (get_device == nullptr || get_attribute == nullptr) {
        ::dlclose(handle);
        return false;
    }
    found.get_device = reinterpret_cast<cuda_get_device_fn>(get_device);
    found.get_attribute = reinterpret_cast<cuda_device_get_attribute_fn>(get_attribute);
    found.available = true;
    return true;
}

// For each name, newest first: the copy under root/lib64, then the bare name as the loader's
// search path finds it. A file-status failure other than "missing" leaves as filesystem_error.
inline cuda_runtime_functions find_cuda_runtime(const std::string& root,
                                                const std::vector<std::string>& names) {
    cuda_runtime_functions found;
    for (const std::string& name : names) {
        if (!root.empty()) {
            const std::filesystem::path candidate = std::filesystem::path(root) / "lib64" / name;
            if (std::filesystem::exists(candidate) && try_cuda_runtime(candidate.c_str(), found))
                return found;
        }
        if (try_cuda_runtime(name.c_str(), found)) return found;
    }
    return found;
}

// The probe body; runs only through the probe flag. When it leaves through an exception the
// flag stays unset, so the next detection request probes again.
inline void load_cuda_runtime() {
    cuda_runtime = find_cuda_runtime(cuda_toolkit_root(), cuda_runtime_library_names);
}

// The architecture as the device reports it; any runtime error falls back to 75.
inline std::string detected_architecture(const cuda_runtime_functions& runtime) {
    int device = 0;
    if (runtime.get_device(&device) != 0) return "75";
    int major = 0;
    int minor = 0;
    if (runtime.get_attribute(&major, cuda_attribute_compute_capability_major, device) != 0)
        return "75";
    if (runtime.get_attribute(&minor, cuda_attribute_compute_capability_minor, device) != 0)
        return "75";
    return std::to_string(static_cast<long long>(major) * 10 + minor);
}

// The architecture text alone ("89"): TAVREL_CUDA_ARCH without a leading "sm_", else the
// current device's. The environment is read on every call; the probe runs once.
inline std::string cuda_architecture() {
    if (const char* requested = detail::nonempty_environment_value("TAVREL_CUDA_ARCH")) {
        std::string text = requested;
        if (text.compare(0, 3, "sm_") == 0) text.erase(0, 3);
        return text;
    }
    std::call_once(cuda_runtime_probe_flag, load_cuda_runtime);
    if (!cuda_runtime.available) tavrel_throw(cuda_runtime_missing_message);
    return detected_architecture(cuda_runtime);
}

// The flag text for an architecture text; `text_as_written` lets the command line put the
// text in its shell quoting while the rest stays as it is.
inline std::string cuda_arch_flags_for(const std::string& text_as_written) {
    return "-gencode arch=compute_" + text_as_written + ",code=sm_" + text_as_written;
}

inline std::string cuda_arch_flags() { return cuda_arch_flags_for(cuda_architecture()); }

}  // namespace
}  // namespace tavrel::core::functor
