# The text reader's tests also read the sample files shipped with the examples, and the measured
# files of the shared test data folder when there is one.
target_compile_definitions(test_core_data_text_reader PRIVATE
  TAVREL_EXAMPLE_DATA_DIR="${CMAKE_SOURCE_DIR}/examples/data")
if(TAVREL_TEST_DATA_DIR)
  target_compile_definitions(test_core_data_text_reader PRIVATE TAVREL_TEST_DATA_DIR="${TAVREL_TEST_DATA_DIR}")
endif()
