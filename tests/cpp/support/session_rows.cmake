# The record code of 21 of the session table's rows (session_rows.cpp), compiled once and linked
# by every test program and benchmark; a program takes it only when its main unit includes
# support/startup_list.hpp, which declares it. Included by the tests' and the benchmarks' CMake
# files, whichever comes first defines it.
if(NOT TARGET tavrel_test_session_rows)
  add_library(tavrel_test_session_rows STATIC ${CMAKE_SOURCE_DIR}/tests/cpp/support/session_rows.cpp)
  target_include_directories(tavrel_test_session_rows PUBLIC ${CMAKE_SOURCE_DIR}/tests/cpp)
  target_link_libraries(tavrel_test_session_rows PUBLIC tavrel_headers)
endif()
