// The name of the harness that a program runs (harness_program.cpp), compiled once per harness
// with TAVREL_FUZZ_HARNESS_NAME defined to it: fuzz_NAME and replay_NAME link this unit and the
// harnesses' own.
extern const char tavrel_fuzz_harness_name[];
const char tavrel_fuzz_harness_name[] = TAVREL_FUZZ_HARNESS_NAME;
