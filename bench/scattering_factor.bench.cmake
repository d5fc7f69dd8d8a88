# The scattering-factor benchmark: the iron table of python3-periodictable (a synthetic table
# where it is absent), the test tree's factor fixtures, and xraylib's C library for the figures
# it prints beside ours (left out where libxrl-dev is absent).
target_include_directories(bench_scattering_factor PRIVATE ${CMAKE_SOURCE_DIR}/tests/cpp)
execute_process(
  COMMAND ${Python3_EXECUTABLE} -c
          "import os, periodictable.xsf as x; print(os.path.join(os.path.dirname(x.__file__), 'xsf'), end='')"
  OUTPUT_VARIABLE tavrel_bench_xsf_dir RESULT_VARIABLE tavrel_bench_xsf_result ERROR_QUIET)
if(tavrel_bench_xsf_result EQUAL 0 AND EXISTS ${tavrel_bench_xsf_dir}/fe.nff)
  target_compile_definitions(bench_scattering_factor PRIVATE TAVREL_BENCH_FE_NFF="${tavrel_bench_xsf_dir}/fe.nff")
endif()
if(tavrel_xraylib_FOUND)
  target_link_libraries(bench_scattering_factor PRIVATE PkgConfig::tavrel_xraylib)
  target_compile_definitions(bench_scattering_factor PRIVATE TAVREL_BENCH_XRAYLIB)
endif()
