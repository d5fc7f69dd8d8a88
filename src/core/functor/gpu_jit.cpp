// The GPU compiler's translation unit of tavrel.core.data: the kernel cache, with the toolkit
// probe and the device-code header that only it uses.
#include "tavrel/core/functor/gpu_jit_cache.hpp"

#include <dlfcn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include "tavrel/core/entities/errors.hpp"
#include "tavrel/core/functor/cuda_toolkit.hpp"
#include "tavrel/core/functor/detail/compiler_temporary_directory.hpp"
#include "tavrel/core/functor/detail/gpu_jit_files.hpp"
#include "tavrel/core/functor/detail/safe_cache_directory.hpp"
#include "tavrel/core/functor/gpu_integration_header.hpp"

// This unit's own pair of the two error objects, built when the library is loaded (this unit's
// start-up runs just before the module's unit's) and destroyed at exit.
namespace tavrel {
namespace {
[[maybe_unused]] const array_mismatch_exc array_mismatch_error;
[[maybe_unused]] const max_min_exc max_min_error;
}  // namespace
}  // namespace tavrel

namespace tavrel::core::functor {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t log_tail_limit = 8000;

// Runs the compiler into a fresh name and moves the result over the library only when it
// succeeded, so that a library some holder has loaded is never rewritten in place. The
// compiler's temporary directory goes in front of the command: setting it in this process's
// environment would race with every other thread that reads the environment.
void compile(const std::string& nvcc, const fs::path& directory, const fs::path& kernel, const fs::path& library,
             const fs::path& log) {
    const std::string architecture = cuda_architecture();
    const fs::path output = detail::fresh_name(directory, ".libtavrel_gpu_jit");
    std::error_code ignored;
    fs::remove(output, ignored);
    const detail::compiler_temporary_directory temporary(directory);

    const std::string command = "TMPDIR=" + detail::shell_quoted(temporary.path().string()) + " " +
                                detail::shell_quoted(nvcc) + " -shared -O2 --use_fast_math " +
                                cuda_arch_flags_for(detail::shell_quoted(architecture)) + " " +
                                detail::shell_quoted(kernel.string()) + " -o " + detail::shell_quoted(output.string()) +
                                "  > " + detail::shell_quoted(log.string()) + " 2>&1";
    const int status = std::system(command.c_str());
    if (status != 0) {
        fs::remove(output, ignored);
        const int code = WIFEXITED(status) ? WEXITSTATUS(status) : status;
        std::string message = "GPU JIT: nvcc failed with exit code " + std::to_string(code);
        const std::string tail = detail::file_tail(log, log_tail_limit);
        if (!tail.empty()) message += " \u2014 log: " + log.string() + " \u2014 output:\n" + tail;
        tavrel_throw(message);
    }
    if (!fs::exists(output)) tavrel_throw("GPU JIT: nvcc did not produce " + library.string());
    std::error_code error;
    fs::rename(output, library, error);
    if (error) {
        fs::remove(output, ignored);
        tavrel_throw("GPU JIT: cannot move the compiled library to " + library.string() + ": " + error.message());
    }
}

// The loader knows an open library by the name it was opened with: a library rebuilt at the
// same path while an older build is still open would come back as that older one. Opening it
// through a link of its own name makes the loader tell the files apart by identity instead.
void* open_library(const fs::path& directory, const fs::path& library, std::string& error_text) {
    const fs::path alias = detail::fresh_name(directory, ".load");
    ::unlink(alias.c_str());
    const bool linked = ::link(library.c_str(), alias.c_str()) == 0;
    const fs::path& opened = linked ? alias : library;
    void* handle = ::dlopen(opened.c_str(), RTLD_NOW);
    if (handle == nullptr) {
        const char* text = ::dlerror();
        error_text = text != nullptr ? text : "";
        if (linked) {
            // Name the library, not the short-lived link, in what the caller reads.
            const std::string alias_text = alias.string();
            for (std::size_t at = error_text.find(alias_text); at != std::string::npos;
                 at = error_text.find(alias_text, at + library.string().size()))
                error_text.replace(at, alias_text.size(), library.string());
        }
    }
    if (linked) ::unlink(alias.c_str());
    return handle;
}

}  // namespace

GpuJitModule::~GpuJitModule() {
    if (handle != nullptr) ::dlclose(handle);
}

GpuJitCache& GpuJitCache::instance() {
    static GpuJitCache cache;
    return cache;
}

std::shared_ptr<GpuJitModule> GpuJitCache::get_or_build(const std::string& key, const std::string& source) {
    {
        std::lock_guard<std::mutex> lock(m_lock);
        const auto found = modules.find(key);
        if (found != modules.end()) {
            if (std::shared_ptr<GpuJitModule> live = found->second.lock()) return live;
        }
    }

    const std::string root = cuda_toolkit_root();
    if (root.empty()) tavrel_throw("GPU JIT: set CUDA_PATH (Windows) or CUDA_HOME to the CUDA toolkit root");
    const std::string nvcc = nvcc_path(root);
    if (!fs::exists(nvcc)) tavrel_throw("GPU JIT: nvcc not found at " + nvcc);

    const fs::path directory = fs::path(detail::gpu_jit_cache_base()) / key;
    detail::refuse_shell_special_directory(directory);
    detail::make_safe_cache_directory(directory);

    const fs::path kernel = directory / "kernel.cu";
    const fs::path library = directory / "libtavrel_gpu_jit.so";
    const fs::path header = directory / "gpu_integration.cuh";
    const fs::path log = directory / "nvcc_build.log";

    // The status query of the source comes first: a directory that may not be searched shows
    // here as the file system's own error, not as the lock's failure to create its file.
    static_cast<void>(fs::exists(kernel));
    const detail::directory_lock builders_apart(directory);

    const detail::file_update kernel_update = detail::bring_up_to_date(kernel, source);
    if (kernel_update == detail::file_update::failed) tavrel_throw("GPU JIT: cannot write " + kernel.string());
    // An older header stays in use when it cannot be replaced.
    detail::bring_up_to_date(header, std::string_view(gpu_integration_header, gpu_integration_header_size));

    // A rewritten source always compiles: file times are coarser than a quick change, and an
    // equal time would otherwise pass a library built from the old text as up to date.
    bool up_to_date = kernel_update == detail::file_update::unchanged && fs::exists(library);
    if (up_to_date) {
        std::error_code kernel_error;
        std::error_code library_error;
        const auto kernel_time = fs::last_write_time(kernel, kernel_error);
        const auto library_time = fs::last_write_time(library, library_error);
        up_to_date = !kernel_error && !library_error && kernel_time <= library_time;
    }
    if (!up_to_date) compile(nvcc, directory, kernel, library, log);

    detail::require_private_library(library);
    auto module = std::make_shared<GpuJitModule>();
    std::string error_text;
    module->handle = open_library(directory, library, error_text);
    if (module->handle == nullptr) tavrel_throw("GPU JIT: dlopen failed: " + error_text);
    module->launch = ::dlsym(module->handle, "tavrel_gpu_jit_launch");
    if (module->launch == nullptr) tavrel_throw("GPU JIT: dlsym tavrel_gpu_jit_launch failed");

    {
        std::lock_guard<std::mutex> lock(m_lock);
        modules[key] = module;
    }
    return module;
}

}  // namespace tavrel::core::functor
