// Roughness handle records: three parameters, one defined through another, and a setting.

// The start-up list, once per program: the database types' registrations, the constants.
#include "tavrel/core/workspace/module_startup.hpp"

#include "record_harness.hpp"
#include "samples_scattering.hpp"

namespace tavrel_fuzz::roughness_harness {

using tavrel::scattering::roughness_t;

std::vector<std::string> seeds() { return tavrel_fuzz::samples::seeds_of(tavrel_fuzz::samples::roughnesses()); }

void exercise(roughness_t& roughness) {
    tavrel_fuzz::exercise_constrained(roughness);
    const auto* impl = tavrel_fuzz::implementation_access::get(roughness);
    if (impl == nullptr) return;
    try {
        static_cast<void>(impl->rms());
        static_cast<void>(impl->lateral());
        static_cast<void>(impl->hurst());
    } catch (const std::exception&) {
        // A parameter without implementation raises.
    }
    std::unique_ptr<roughness_t> copy(roughness.clone());
}

TAVREL_FUZZ_RECORDS_EXERCISED(roughness, roughness_t, seeds, exercise)

}  // namespace tavrel_fuzz::roughness_harness
