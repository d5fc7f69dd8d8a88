# The training-data file tests read the golden file of this folder.
target_compile_definitions(test_core_regressor_train_data_file PRIVATE
  TAVREL_REGRESSOR_TEST_DATA="${CMAKE_SOURCE_DIR}/tests/cpp/core/regressor/data")
