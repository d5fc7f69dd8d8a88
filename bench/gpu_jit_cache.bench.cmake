# The kernel cache benchmark: the cache's translation unit, and the library that the stand-in
# compiler (a script written at run time) copies into place, so that no CUDA toolkit is needed.
add_library(tavrel_bench_jit_entry SHARED ${CMAKE_CURRENT_SOURCE_DIR}/gpu_jit_cache_entry.cpp)
target_link_libraries(bench_gpu_jit_cache PRIVATE tavrel_gpu_jit)
add_dependencies(bench_gpu_jit_cache tavrel_bench_jit_entry)
target_compile_definitions(bench_gpu_jit_cache PRIVATE
                           TAVREL_BENCH_JIT_ENTRY="$<TARGET_FILE:tavrel_bench_jit_entry>")
