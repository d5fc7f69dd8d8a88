# The session fixtures' object library (session_fixtures.cpp): the start-up list, the framework's
# handler registrations and the sample handle of every row type, compiled once for the session
# table and project tests and the session benchmark, which link it (and must not include the
# start-up list themselves: the library defines their session table).
if(NOT TARGET tavrel_test_session_fixtures)
  add_library(tavrel_test_session_fixtures OBJECT ${CMAKE_SOURCE_DIR}/tests/cpp/core/workspace/session_fixtures.cpp)
  target_include_directories(tavrel_test_session_fixtures PUBLIC ${CMAKE_SOURCE_DIR}/tests/cpp)
  target_link_libraries(tavrel_test_session_fixtures PUBLIC tavrel_headers tavrel_framework)
endif()
