// Data set handle records of text-file data sets, which read their file again after loading:
// the fixture files of the working directory, one of them without points.
#include "record_harness.hpp"
#include "samples.hpp"

namespace tavrel_fuzz::text_data_harness {

std::vector<std::string> seeds() { return tavrel_fuzz::samples::seeds_of(tavrel_fuzz::samples::text_data_sets()); }

TAVREL_FUZZ_RECORDS(text_data, tavrel::core::data_t, seeds)

}  // namespace tavrel_fuzz::text_data_harness
