# The text-file data set tests bind Python observers in an embedded interpreter that imports
# the framework's modules from the build tree.
if(TARGET test_core_data_text_data)
  target_compile_definitions(test_core_data_text_data PRIVATE TAVREL_TEST_PYTHON_ROOT="${TAVREL_PYTHON_ROOT}")
  add_dependencies(test_core_data_text_data tavrel_framework_common tavrel_framework_array tavrel_framework_entities)
endif()
