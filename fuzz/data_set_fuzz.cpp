// Data set handle records of in-memory data sets: masks, several coordinates per point,
// constraints, an empty data set.
#include "record_harness.hpp"
#include "samples.hpp"

namespace tavrel_fuzz::data_set_harness {

std::vector<std::string> seeds() {
    std::vector<std::string> seeds = tavrel_fuzz::samples::seeds_of(tavrel_fuzz::samples::data_sets());
    seeds.push_back(tavrel_fuzz::write_records(tavrel_fuzz::samples::constrained_data_sets()));
    return seeds;
}

TAVREL_FUZZ_RECORDS(data_set, tavrel::core::data_t, seeds)

}  // namespace tavrel_fuzz::data_set_harness
