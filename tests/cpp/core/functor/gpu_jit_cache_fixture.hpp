// The kernel cache's test fixture: a fake toolkit whose compiler is a script that records its
// arguments and runs and writes what a scenario needs as its output, a cache base and keys of
// the test's own, and the libraries the fake compiler hands out.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/functor/test_support.hpp"
#include "tavrel/core/entities/errors.hpp"
#include "tavrel/core/functor/detail/gpu_jit_files.hpp"
#include "tavrel/core/functor/gpu_jit_cache.hpp"

namespace functor_test {

inline const std::string entries_dir = TAVREL_JIT_ENTRIES_DIR;
inline const std::string entry_one = entries_dir + "/libtavrel_jit_entry_one.so";
inline const std::string entry_two = entries_dir + "/libtavrel_jit_entry_two.so";
inline const std::string entry_none = entries_dir + "/libtavrel_jit_entry_none.so";

inline std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

inline void write_file(const std::filesystem::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

inline int call_entry(const std::shared_ptr<tavrel::core::functor::GpuJitModule>& module) {
    return reinterpret_cast<int (*)()>(module->launch)();
}

inline std::string failure_of(const std::string& key, const std::string& source) {
    try {
        tavrel::core::functor::GpuJitCache::instance().get_or_build(key, source);
    } catch (const tavrel::tavrel_exc& error) {
        return error.what();
    }
    return "no failure";
}

// Each test has its own toolkit root, cache base and keys, so the process-wide cache never
// answers one test with another's module.
class GpuJitCacheTest : public ::testing::Test {
protected:
    GpuJitCacheTest()
        : m_scratch("tavrel-gpu-jit-test"),
          m_cuda_home("CUDA_HOME", (m_scratch.path() / "cuda").string()),
          m_cuda_path("CUDA_PATH", std::nullopt),
          m_xdg("XDG_CACHE_HOME", (m_scratch.path() / "cache").string()),
          m_arch("TAVREL_CUDA_ARCH", std::string("sm_86")) {
        std::filesystem::create_directories(root() / "bin");
        compiler_copies(entry_one);
    }

    const std::filesystem::path& scratch() const { return m_scratch.path(); }
    std::filesystem::path root() const { return scratch() / "cuda"; }
    std::filesystem::path base() const { return scratch() / "cache" / "tavrel-gpu-jit"; }
    // A key of this test alone.
    std::string key(const std::string& name) const { return scratch().filename().string() + "-" + name; }
    std::filesystem::path directory(const std::string& key_name) const { return base() / key(key_name); }

    // The fake compiler: records its arguments (one a line) and one line per run, finds the
    // output after -o, then does what `behaviour` says.
    void write_compiler(const std::string& behaviour) {
        using tavrel::core::functor::detail::shell_quoted;
        const std::filesystem::path nvcc = root() / "bin" / "nvcc";
        write_file(nvcc, "#!/bin/sh\n"
                         "printf '%s\\n' \"$@\" > " + shell_quoted((root() / "arguments").string()) + "\n" +
                         "echo run >> " + shell_quoted((root() / "runs").string()) + "\n" +
                         "out=\n"
                         "while [ $# -gt 0 ]; do if [ \"$1\" = -o ]; then out=\"$2\"; fi; shift; done\n" +
                         behaviour + "\n");
        std::filesystem::permissions(nvcc, std::filesystem::perms::owner_all);
    }
    void compiler_copies(const std::string& library) {
        write_compiler("cp " + tavrel::core::functor::detail::shell_quoted(library) + " \"$out\"");
    }

    int runs() const {
        std::ifstream in(root() / "runs");
        int count = 0;
        for (std::string line; std::getline(in, line);) ++count;
        return count;
    }
    std::vector<std::string> arguments() const {
        std::ifstream in(root() / "arguments");
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }

    tavrel::core::functor::GpuJitCache& cache = tavrel::core::functor::GpuJitCache::instance();

private:
    temporary_directory m_scratch;
    scoped_environment m_cuda_home;
    scoped_environment m_cuda_path;
    scoped_environment m_xdg;
    scoped_environment m_arch;
};

}  // namespace functor_test
