# The observer tests run an embedded interpreter that imports the framework's common module
# from the build tree.
foreach(target test_core_entities_python_observer)
  if(TARGET ${target})
    target_compile_definitions(${target} PRIVATE TAVREL_TEST_PYTHON_ROOT="${TAVREL_PYTHON_ROOT}")
    add_dependencies(${target} tavrel_framework_common)
  endif()
endforeach()
