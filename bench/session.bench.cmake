# The session benchmark makes its entities with the session tests' fixtures (whose object library
# also brings its session table and handler registrations), and looks rows up by the type
# information of another binary of the process: a library with a table of its own.
include(${CMAKE_SOURCE_DIR}/tests/cpp/core/workspace/session_fixtures.cmake)
target_link_libraries(bench_session PRIVATE tavrel_test_session_fixtures)
add_library(tavrel_bench_session_types SHARED ${CMAKE_CURRENT_SOURCE_DIR}/session_types_module.cpp)
target_link_libraries(tavrel_bench_session_types PRIVATE tavrel_headers tavrel_framework)
set_target_properties(tavrel_bench_session_types PROPERTIES CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
target_link_libraries(bench_session PRIVATE tavrel_bench_session_types)
