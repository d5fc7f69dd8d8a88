# A parameter's perturbation must give the same bits whatever the compiler does with floating
# point: its test is built with contraction off, and once more with fused multiply-add allowed
# (where the machine has it), and both builds check the same table of values.
if(TARGET test_core_entities_parameter_shake)
  target_compile_options(test_core_entities_parameter_shake PRIVATE -ffp-contract=off)

  file(READ /proc/cpuinfo tavrel_cpuinfo LIMIT 65536)
  if(CMAKE_SYSTEM_PROCESSOR MATCHES "x86_64|AMD64" AND tavrel_cpuinfo MATCHES "[ \t]fma[ \t\n]")
    set(target test_core_entities_parameter_shake_contracted)
    tavrel_add_cpp_test(${target} SOURCES ${CMAKE_SOURCE_DIR}/tests/cpp/core/entities/parameter_shake_test.cpp
                        TEST_SUFFIX .contracted)
    target_compile_options(${target} PRIVATE -ffp-contract=fast -mfma)
  endif()
endif()
