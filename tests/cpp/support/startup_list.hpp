// The start-up list for the main unit of a test program or benchmark: the data module's own list
// (tavrel/core/workspace/module_startup.hpp), whose table rows' record code is compiled once for
// every program instead of in each unit that includes the list. The rows' store, save, load and
// view functions of 21 of the 22 row types are declared here as instantiated elsewhere, in the
// static library tavrel_test_session_rows (session_rows.cpp), which every test program and
// benchmark links; the unit still defines the program's table and every start-up object itself,
// in the list's order. The multilayer's row stays in the unit: its record code raises the
// multilayer's index error, which only a unit with the list has.
//
// A unit that tests the list itself includes the data module's header instead.
#pragma once

// Python's header goes first (through the entity handles): it fixes feature macros that the
// standard headers read.
#include "support/session_rows.hpp"

#define TAVREL_TEST_SESSION_ROW_DECLARED(T) TAVREL_TEST_SESSION_ROW_FUNCTIONS(extern template, T)
TAVREL_TEST_SHARED_SESSION_ROWS(TAVREL_TEST_SESSION_ROW_DECLARED)
#undef TAVREL_TEST_SESSION_ROW_DECLARED

#include "tavrel/core/workspace/module_startup.hpp"
