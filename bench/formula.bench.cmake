# The formula benchmark prints xraylib's compound parser beside ours when the library is here.
if(tavrel_xraylib_FOUND)
  target_link_libraries(bench_formula PRIVATE PkgConfig::tavrel_xraylib)
  target_compile_definitions(bench_formula PRIVATE TAVREL_BENCH_XRAYLIB)
endif()
