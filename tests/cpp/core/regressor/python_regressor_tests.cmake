# The Python-backed regressor's tests run an embedded interpreter that imports the stand-in
# modules and the stand-in estimator from the build tree.
foreach(target test_core_regressor_python_regressor test_core_regressor_python_regressor_record
               test_core_regressor_python_regressor_bridge test_core_regressor_python_regressor_end_to_end)
  tavrel_test_needs_interpreter(${target})
endforeach()

# The table test never starts an interpreter. It loads a small module with RTLD_LOCAL and hidden
# default visibility, as Python loads extensions and as they are often built, and checks that it
# shares the one bridge table of the process; the program exports its own dynamic symbols, as a
# shared library does (see the mismatch-line test).
add_library(tavrel_test_regressor_bridge_module MODULE
            ${CMAKE_SOURCE_DIR}/tests/cpp/core/regressor/python_regressor_bridge_module.cpp)
target_link_libraries(tavrel_test_regressor_bridge_module PRIVATE tavrel_headers)
set_target_properties(tavrel_test_regressor_bridge_module PROPERTIES CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
add_dependencies(test_core_regressor_python_regressor_table tavrel_test_regressor_bridge_module)
target_compile_definitions(test_core_regressor_python_regressor_table PRIVATE
  TAVREL_REGRESSOR_BRIDGE_MODULE_PATH="$<TARGET_FILE:tavrel_test_regressor_bridge_module>")
target_link_libraries(test_core_regressor_python_regressor_table PRIVATE ${CMAKE_DL_LIBS})
set_target_properties(test_core_regressor_python_regressor_table PROPERTIES ENABLE_EXPORTS ON)
