// Parameter handle records of the stand-in parameters: independent ones and definitions through
// other parameters, shared and nested.
#include "record_harness.hpp"
#include "samples.hpp"

namespace tavrel_fuzz::parameter_harness {

std::vector<std::string> seeds() { return tavrel_fuzz::samples::seeds_of(tavrel_fuzz::samples::parameters()); }

TAVREL_FUZZ_RECORDS(parameter, tavrel::core::parameter_t, seeds)

}  // namespace tavrel_fuzz::parameter_harness
