// The GPU kernel cache: CUDA source handed to it becomes a loaded library in a per-key cache
// directory, reused while callers hold it and, from disk, in later requests and processes.
//
// The framework's other extension modules call get_or_build; it is defined in the GPU
// compiler's translation unit of this module and exported from it.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

namespace tavrel::core::functor {

// One loaded kernel library. Whoever holds the shared pointer keeps the library open; the
// last holder's release closes it.
struct __attribute__((visibility("default"))) GpuJitModule {
    void* handle = nullptr;  // the dynamic loader's handle, owned: closed by the destructor
    void* launch = nullptr;  // "tavrel_gpu_jit_launch"; its type is the caller's and its source's

    GpuJitModule() = default;
    GpuJitModule(const GpuJitModule&) = delete;
    GpuJitModule& operator=(const GpuJitModule&) = delete;
    ~GpuJitModule();
};

class __attribute__((visibility("default"))) GpuJitCache {
public:
    static GpuJitCache& instance();

    // The module of `key`, built from `source` when no live module answers. `key` names the
    // cache directory below the base (path-join rules); `source` is the whole CUDA translation
    // unit, which may include "gpu_integration.cuh" and must define "tavrel_gpu_jit_launch".
    std::shared_ptr<GpuJitModule> get_or_build(const std::string& key, const std::string& source);

    GpuJitCache(const GpuJitCache&) = delete;
    GpuJitCache& operator=(const GpuJitCache&) = delete;

private:
    GpuJitCache() = default;

    std::mutex m_lock;  // guards `modules` only, never held during file work
    // Weak references only: the cache never keeps a module alive.
    std::unordered_map<std::string, std::weak_ptr<GpuJitModule>> modules;
};

}  // namespace tavrel::core::functor
