# The tests of the Python layer run an embedded interpreter that imports the framework's
# modules from the build tree.
foreach(target test_core_entities_python_observer test_core_entities_python_wrappers)
  if(TARGET ${target})
    target_compile_definitions(${target} PRIVATE TAVREL_TEST_PYTHON_ROOT="${TAVREL_PYTHON_ROOT}")
    add_dependencies(${target} tavrel_framework_common tavrel_framework_array tavrel_framework_entities)
  endif()
endforeach()
