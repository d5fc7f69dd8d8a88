# The training-data file tests read the golden file of this folder.
target_compile_definitions(test_core_regressor_train_data_file PRIVATE
  TAVREL_REGRESSOR_TEST_DATA="${CMAKE_SOURCE_DIR}/tests/cpp/core/regressor/data")

# The mismatch-line test loads a small module with RTLD_LOCAL, as Python loads extensions, and
# checks that it shares the one count of the process. Hidden default visibility, as extension
# modules are often built, shows that the shared count does not depend on everything being
# exported. The program exports its own dynamic symbols, as a shared library does: without that
# an executable keeps its statics to itself and could not stand for one more module.
add_library(tavrel_test_mismatch_lines_module MODULE ${CMAKE_SOURCE_DIR}/tests/cpp/core/regressor/mismatch_lines_module.cpp)
target_link_libraries(tavrel_test_mismatch_lines_module PRIVATE tavrel_headers)
set_target_properties(tavrel_test_mismatch_lines_module PROPERTIES CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
add_dependencies(test_core_regressor_regressor_mismatch_lines tavrel_test_mismatch_lines_module)
target_compile_definitions(test_core_regressor_regressor_mismatch_lines PRIVATE
  TAVREL_MISMATCH_LINES_MODULE_PATH="$<TARGET_FILE:tavrel_test_mismatch_lines_module>")
target_link_libraries(test_core_regressor_regressor_mismatch_lines PRIVATE ${CMAKE_DL_LIBS})
set_target_properties(test_core_regressor_regressor_mismatch_lines PROPERTIES ENABLE_EXPORTS ON)

# The outside check reads the training-data file with NumPy and SciPy in an embedded interpreter.
tavrel_test_needs_interpreter(test_core_regressor_regressor_outside)
