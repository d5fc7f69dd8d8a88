# Extras of the functor tests: GSL for the reference integrals, the device-code header written
# out as a file for the host build of its text, fake CUDA runtimes for the toolkit probe.
set(tavrel_functor_dir ${CMAKE_SOURCE_DIR}/tests/cpp/core/functor)
set(tavrel_functor_generated ${CMAKE_BINARY_DIR}/tests/core_functor_generated)
find_package(GSL REQUIRED)

# The header text exactly as the cache writes it.
add_executable(tavrel_write_gpu_integration_header ${tavrel_functor_dir}/write_gpu_integration_header.cpp)
target_link_libraries(tavrel_write_gpu_integration_header PRIVATE tavrel_headers)
add_custom_command(
  OUTPUT ${tavrel_functor_generated}/gpu_integration.cuh
  COMMAND ${CMAKE_COMMAND} -E make_directory ${tavrel_functor_generated}
  COMMAND tavrel_write_gpu_integration_header ${tavrel_functor_generated}/gpu_integration.cuh
  DEPENDS tavrel_write_gpu_integration_header
  COMMENT "Writing gpu_integration.cuh for the host tests")
add_custom_target(tavrel_gpu_integration_cuh DEPENDS ${tavrel_functor_generated}/gpu_integration.cuh)

if(TARGET test_core_functor_gpu_integration)
  add_dependencies(test_core_functor_gpu_integration tavrel_gpu_integration_cuh)
  target_include_directories(test_core_functor_gpu_integration PRIVATE ${tavrel_functor_generated})
  target_link_libraries(test_core_functor_gpu_integration PRIVATE GSL::gsl)
endif()

# Instantiations the header must refuse at compile time (the refusal's text is the pass mark).
foreach(case IN ITEMS EVEN_FILON_COS:odd EVEN_FILON_SIN:odd ONE_POINT_FILON:odd
                      BOX_OVERFLOW:INT_MAX ADAPTIVE_BOX_OVERFLOW:INT_MAX)
  string(REPLACE ":" ";" parts ${case})
  list(GET parts 0 reject)
  list(GET parts 1 expected)
  add_test(NAME core_functor_gpu_integration_rejects_${reject}
           COMMAND ${CMAKE_CXX_COMPILER} -std=c++17 -fsyntax-only -I${tavrel_functor_generated}
                   -DREJECT_${reject} ${tavrel_functor_dir}/gpu_integration_rejects.cpp)
  set_tests_properties(core_functor_gpu_integration_rejects_${reject} PROPERTIES
                       PASS_REGULAR_EXPRESSION "static assertion failed.*${expected}")
endforeach()
add_test(NAME core_functor_gpu_integration_accepts_valid_sizes
         COMMAND ${CMAKE_CXX_COMPILER} -std=c++17 -fsyntax-only -Wall -Wextra -Werror
                 -I${tavrel_functor_generated} ${tavrel_functor_dir}/gpu_integration_rejects.cpp)

# Fake CUDA runtimes: name, then the compile definitions of the variant.
set(tavrel_fake_cudart_dir ${CMAKE_BINARY_DIR}/tests/fake_cudart)
set(tavrel_fake_cudarts
    "89|FAKE_CUDART_MAJOR=8,FAKE_CUDART_MINOR=9"
    "120|FAKE_CUDART_MAJOR=12,FAKE_CUDART_MINOR=0"
    "nodevice|FAKE_CUDART_DEVICE_ERROR=100,FAKE_CUDART_MAJOR=8,FAKE_CUDART_MINOR=9"
    "nominor|FAKE_CUDART_MINOR_ERROR=1,FAKE_CUDART_MAJOR=8,FAKE_CUDART_MINOR=9"
    "noattribute|FAKE_CUDART_WITHOUT_ATTRIBUTE_QUERY"
    "nodevicequery|FAKE_CUDART_WITHOUT_DEVICE_QUERY,FAKE_CUDART_MAJOR=8,FAKE_CUDART_MINOR=9")
foreach(variant IN LISTS tavrel_fake_cudarts)
  string(REPLACE "|" ";" parts "${variant}")
  list(GET parts 0 name)
  list(GET parts 1 definitions)
  string(REPLACE "," ";" definitions "${definitions}")
  add_library(tavrel_fake_cudart_${name} SHARED ${tavrel_functor_dir}/fake_cudart.cpp)
  target_compile_definitions(tavrel_fake_cudart_${name} PRIVATE ${definitions})
  set_target_properties(tavrel_fake_cudart_${name} PROPERTIES
                        LIBRARY_OUTPUT_DIRECTORY ${tavrel_fake_cudart_dir})
  if(TARGET test_core_functor_cuda_toolkit)
    add_dependencies(test_core_functor_cuda_toolkit tavrel_fake_cudart_${name})
  endif()
endforeach()

if(TARGET test_core_functor_cuda_toolkit)
  target_compile_definitions(test_core_functor_cuda_toolkit PRIVATE
                             TAVREL_FAKE_CUDART_DIR="${tavrel_fake_cudart_dir}")
endif()

# The kernel cache: its translation unit, and libraries a fake compiler hands out as its output.
set(tavrel_jit_entries_dir ${CMAKE_BINARY_DIR}/tests/jit_entries)
foreach(variant IN ITEMS one:1 two:2 none:)
  string(REPLACE ":" ";" parts "${variant}")
  list(GET parts 0 name)
  list(LENGTH parts count)
  add_library(tavrel_jit_entry_${name} SHARED ${tavrel_functor_dir}/jit_entry.cpp)
  if(count GREATER 1)
    list(GET parts 1 value)
    if(NOT value STREQUAL "")
      target_compile_definitions(tavrel_jit_entry_${name} PRIVATE JIT_ENTRY_VALUE=${value})
    endif()
  endif()
  set_target_properties(tavrel_jit_entry_${name} PROPERTIES LIBRARY_OUTPUT_DIRECTORY ${tavrel_jit_entries_dir})
  foreach(test_target IN ITEMS test_core_functor_gpu_jit_cache test_core_functor_gpu_jit_cache_directories)
    if(TARGET ${test_target})
      add_dependencies(${test_target} tavrel_jit_entry_${name})
    endif()
  endforeach()
endforeach()

# One request in a process of its own, which the directory tests run as a throw-away user.
add_executable(tavrel_jit_cache_request ${tavrel_functor_dir}/gpu_jit_cache_request.cpp)
target_link_libraries(tavrel_jit_cache_request PRIVATE tavrel_headers tavrel_gpu_jit)

foreach(test_target IN ITEMS test_core_functor_gpu_jit_cache test_core_functor_gpu_jit_cache_directories
                             test_core_functor_gpu_jit_cache_nvcc)
  if(TARGET ${test_target})
    target_link_libraries(${test_target} PRIVATE tavrel_gpu_jit)
    target_compile_definitions(${test_target} PRIVATE TAVREL_JIT_ENTRIES_DIR="${tavrel_jit_entries_dir}")
  endif()
endforeach()
if(TARGET test_core_functor_gpu_jit_cache_directories)
  add_dependencies(test_core_functor_gpu_jit_cache_directories tavrel_jit_cache_request)
  target_compile_definitions(test_core_functor_gpu_jit_cache_directories PRIVATE
                             TAVREL_JIT_CACHE_REQUEST="$<TARGET_FILE:tavrel_jit_cache_request>")
endif()
