// Setting handle records: every kind, shared settings and settings following one another.
#include "record_harness.hpp"
#include "samples.hpp"

namespace tavrel_fuzz::setting_harness {

std::vector<std::string> seeds() {
    std::vector<std::string> seeds = tavrel_fuzz::samples::seeds_of(tavrel_fuzz::samples::settings());
    seeds.push_back(tavrel_fuzz::write_records(tavrel_fuzz::samples::followers()));
    return seeds;
}

TAVREL_FUZZ_RECORDS(setting, tavrel::core::setting_t, seeds)

}  // namespace tavrel_fuzz::setting_harness
