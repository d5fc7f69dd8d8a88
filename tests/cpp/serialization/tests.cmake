# The entity handle records need the embedded interpreter of the entities' observer field.
tavrel_test_needs_interpreter(test_serialization_entity_handle_records)

# The registry test loads two small modules with RTLD_LOCAL, as Python loads extensions, and
# checks that they share one registry. Hidden default visibility, as extension modules are often
# built, shows that the shared statics do not depend on everything being exported.
foreach(side a b)
  string(TOUPPER ${side} upper)
  set(module tavrel_test_registry_module_${side})
  add_library(${module} MODULE ${CMAKE_SOURCE_DIR}/tests/cpp/serialization/registry_module.cpp)
  target_compile_definitions(${module} PRIVATE TAVREL_REGISTRY_MODULE_${upper})
  target_link_libraries(${module} PRIVATE tavrel_headers)
  set_target_properties(${module} PROPERTIES CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
  add_dependencies(test_serialization_registry ${module})
  target_compile_definitions(test_serialization_registry PRIVATE
    TAVREL_REGISTRY_MODULE_${upper}_PATH="$<TARGET_FILE:${module}>")
endforeach()

# cereal's binary archive header included ahead of the system's must not compile.
add_test(NAME serialization_archive_include_order
  COMMAND ${CMAKE_CXX_COMPILER} -std=c++17 -fsyntax-only -I${CMAKE_SOURCE_DIR}/include
          ${CMAKE_SOURCE_DIR}/tests/cpp/serialization/include_order_fixture.cpp)
set_tests_properties(serialization_archive_include_order PROPERTIES
  PASS_REGULAR_EXPRESSION "included before tavrel/serialization/archives.hpp")

# No source of the project may reach cereal's binary archive header except through the system's.
add_test(NAME serialization_no_direct_binary_archive_include
  COMMAND ${CMAKE_COMMAND} -DROOT=${CMAKE_SOURCE_DIR}
          -P ${CMAKE_SOURCE_DIR}/tests/cpp/serialization/check_binary_includes.cmake)

# Crafted records and the unseekable stream come from the fuzzing harnesses' own helpers.
foreach(test IN ITEMS test_serialization_crafted_chains test_serialization_crafted_archives test_serialization_records
                     test_serialization_nameless_records)
  target_include_directories(${test} PRIVATE ${CMAKE_SOURCE_DIR}/fuzz)
endforeach()
