# The text reader's tests also read the sample files shipped with the examples.
if(TARGET test_core_data_text_reader)
  target_compile_definitions(test_core_data_text_reader PRIVATE
    TAVREL_EXAMPLE_DATA_DIR="${CMAKE_SOURCE_DIR}/examples/data")
endif()
