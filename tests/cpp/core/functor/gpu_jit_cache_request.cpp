// One kernel cache request in a process of its own, so that a test can make it as another user:
// prints what came back, a first line "ok", "tavrel_exc", "filesystem_error" or "exception",
// then the entry's value or the error's text.
#include <cstdio>
#include <exception>
#include <filesystem>

#include "tavrel/core/entities/errors.hpp"
#include "tavrel/core/functor/gpu_jit_cache.hpp"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s KEY SOURCE\n", argv[0]);
        return 2;
    }
    try {
        const auto module = tavrel::core::functor::GpuJitCache::instance().get_or_build(argv[1], argv[2]);
        std::printf("ok\n%d", reinterpret_cast<int (*)()>(module->launch)());
        return 0;
    } catch (const tavrel::tavrel_exc& error) {
        std::printf("tavrel_exc\n%s", error.what());
    } catch (const std::filesystem::filesystem_error& error) {
        std::printf("filesystem_error\n%s", error.what());
    } catch (const std::exception& error) {
        std::printf("exception\n%s", error.what());
    }
    return 1;
}
