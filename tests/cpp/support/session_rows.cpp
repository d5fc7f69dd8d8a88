// The record code of the session table's rows that startup_list.hpp declares, instantiated once
// for every test program and benchmark: the static library tavrel_test_session_rows, of which a
// program takes this unit only when its main unit includes that header. No start-up object and
// no table here: the program's main unit has them.
#include "support/session_rows.hpp"

#define TAVREL_TEST_SESSION_ROW_DEFINED(T) TAVREL_TEST_SESSION_ROW_FUNCTIONS(template, T)
TAVREL_TEST_SHARED_SESSION_ROWS(TAVREL_TEST_SESSION_ROW_DEFINED)
