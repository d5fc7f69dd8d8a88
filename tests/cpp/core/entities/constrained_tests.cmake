# The constrained entities' observer and record tests run an embedded interpreter; the observer
# test imports the framework's modules from the build tree.
tavrel_test_needs_interpreter(test_core_entities_constrained_observer)
tavrel_test_needs_interpreter(test_core_entities_constrained_record)
