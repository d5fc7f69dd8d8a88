// Constraint handle records of the stand-in constraint.
#include "record_harness.hpp"
#include "samples.hpp"

namespace {

std::vector<std::string> seeds() { return tavrel_fuzz::samples::seeds_of(tavrel_fuzz::samples::constraints()); }

}  // namespace

TAVREL_FUZZ_RECORDS(tavrel::core::constraint_t, seeds)
