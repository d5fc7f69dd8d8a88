// Constraint handle records of the stand-in constraint.
#include "record_harness.hpp"
#include "samples.hpp"

namespace tavrel_fuzz::constraint_harness {

std::vector<std::string> seeds() { return tavrel_fuzz::samples::seeds_of(tavrel_fuzz::samples::constraints()); }

TAVREL_FUZZ_RECORDS(constraint, tavrel::core::constraint_t, seeds)

}  // namespace tavrel_fuzz::constraint_harness
