// Data stack handle records: an empty stack and one holding in-memory and text-file data sets,
// one of them twice.
#include "record_harness.hpp"
#include "samples.hpp"

namespace {

std::vector<std::string> seeds() { return tavrel_fuzz::samples::seeds_of(tavrel_fuzz::samples::data_stacks()); }

}  // namespace

TAVREL_FUZZ_RECORDS(tavrel::core::datastack_t, seeds)
