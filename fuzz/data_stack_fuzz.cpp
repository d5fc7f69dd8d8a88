// Data stack handle records: an empty stack and one holding in-memory and text-file data sets,
// one of them twice.
#include "record_harness.hpp"
#include "samples.hpp"

namespace tavrel_fuzz::data_stack_harness {

std::vector<std::string> seeds() { return tavrel_fuzz::samples::seeds_of(tavrel_fuzz::samples::data_stacks()); }

TAVREL_FUZZ_RECORDS(data_stack, tavrel::core::datastack_t, seeds)

}  // namespace tavrel_fuzz::data_stack_harness
