# The constrained observer test runs an embedded interpreter that imports the framework's
# modules from the build tree.
if(TARGET test_core_entities_constrained_observer)
  target_compile_definitions(test_core_entities_constrained_observer PRIVATE TAVREL_TEST_PYTHON_ROOT="${TAVREL_PYTHON_ROOT}")
  add_dependencies(test_core_entities_constrained_observer tavrel_framework_common tavrel_framework_array
                   tavrel_framework_entities)
endif()
