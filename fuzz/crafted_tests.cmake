# Run when the crafted-archive generator is built: writes OUTPUT, the CTest file that registers
# fuzz.NAME.crafted for every harness NAME the generator writes cases for, each replaying the
# folder the generator writes for it (after the fixture fuzz.crafted_archives has written them).
#   cmake -D GENERATOR=... -D REPLAY_DIRECTORY=... -D CRAFTED_DIRECTORY=... -D OUTPUT=... -P crafted_tests.cmake
execute_process(COMMAND ${GENERATOR} --harnesses OUTPUT_VARIABLE harnesses RESULT_VARIABLE result)
if(NOT result EQUAL 0 OR harnesses STREQUAL "")
  message(FATAL_ERROR "${GENERATOR} --harnesses listed no harness (exit ${result})")
endif()
string(REPLACE "\n" ";" harnesses "${harnesses}")
set(text "")
foreach(harness IN LISTS harnesses)
  if(harness STREQUAL "")
    continue()
  endif()
  set(test "fuzz.${harness}.crafted")
  string(APPEND text "add_test([=[${test}]=] [=[${REPLAY_DIRECTORY}/replay_${harness}]=] --expect-refused "
                     "[=[${CRAFTED_DIRECTORY}/${harness}]=])\n"
                     "set_tests_properties([=[${test}]=] PROPERTIES FIXTURES_REQUIRED tavrel_crafted_archives)\n")
endforeach()
file(WRITE ${OUTPUT} "${text}")
