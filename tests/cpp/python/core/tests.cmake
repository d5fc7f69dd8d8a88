# The module's own headers live beside its translation unit, not under the include root; its
# conventions are checked in an embedded interpreter.
target_include_directories(test_python_core_conventions PRIVATE ${CMAKE_SOURCE_DIR}/python/core)
tavrel_test_needs_interpreter(test_python_core_conventions)
