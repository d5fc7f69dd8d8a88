# The tests of the Python layer run an embedded interpreter that imports the framework's
# modules from the build tree; the observer references and the parameter records need one too.
foreach(target test_core_entities_python_observer test_core_entities_python_wrappers
               test_core_entities_entity_observer test_core_entities_parameter_record)
  tavrel_test_needs_interpreter(${target})
endforeach()
