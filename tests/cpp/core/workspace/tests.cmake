include(${CMAKE_CURRENT_LIST_DIR}/session_fixtures.cmake)
foreach(target test_core_workspace_session_entity_table test_core_workspace_session_entity_rows
               test_core_workspace_project test_core_workspace_project_record
               test_core_workspace_loaded_bindings test_core_workspace_loaded_walks)
  target_link_libraries(${target} PRIVATE tavrel_test_session_fixtures)
endforeach()

# The session table tests read the observer field of loaded entities through an embedded
# interpreter, and the table test loads a module of its own that makes a handle with that
# module's type_info objects (hidden default visibility, as extension modules are built).
foreach(target test_core_workspace_session_entity_table test_core_workspace_session_entity_rows
               test_core_workspace_project_record)
  tavrel_test_needs_interpreter(${target})
endforeach()

set(module tavrel_test_session_handle_module)
add_library(${module} MODULE ${CMAKE_SOURCE_DIR}/tests/cpp/core/workspace/session_handle_module.cpp)
target_link_libraries(${module} PRIVATE tavrel_headers)
set_target_properties(${module} PROPERTIES CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
add_dependencies(test_core_workspace_session_entity_table ${module})
target_compile_definitions(test_core_workspace_session_entity_table PRIVATE
  TAVREL_SESSION_HANDLE_MODULE_PATH="$<TARGET_FILE:${module}>")

# The load test opens the data module as Python does, and beside it another module of the
# framework that registers the database's handler names with other class versions (hidden default
# visibility, as extension modules are built).
set(module tavrel_test_startup_second_module)
add_library(${module} MODULE ${CMAKE_SOURCE_DIR}/tests/cpp/core/workspace/startup_second_module.cpp)
target_link_libraries(${module} PRIVATE tavrel_headers)
set_target_properties(${module} PROPERTIES CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
add_dependencies(test_core_workspace_module_load ${module} tavrel_data_module)
target_compile_definitions(test_core_workspace_module_load PRIVATE
  TAVREL_STARTUP_SECOND_MODULE_PATH="$<TARGET_FILE:${module}>"
  TAVREL_DATA_MODULE_PATH="$<TARGET_FILE:tavrel_data_module>")
# The interpreter's library stays linked, although the program calls nothing of it: it provides
# the symbols the modules take from the interpreter, as Python's own process does.
target_link_options(test_core_workspace_module_load PRIVATE -Wl,--no-as-needed)
target_link_libraries(test_core_workspace_module_load PRIVATE Python3::Python ${CMAKE_DL_LIBS})
