# The module's own headers live beside its translation unit, not under the include root.
target_include_directories(test_python_core_conventions PRIVATE ${CMAKE_SOURCE_DIR}/python/core)
