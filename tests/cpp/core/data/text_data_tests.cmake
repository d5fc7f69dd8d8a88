# The text-file data set tests bind Python observers in an embedded interpreter that imports
# the framework's modules from the build tree.
tavrel_test_needs_interpreter(test_core_data_text_data)
