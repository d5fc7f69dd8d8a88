// Multilayer sample handle records: a sample of a foreground, a background and three stacks
// sharing a layer, and one of two empty layers and no stacks.

// The start-up list, once per program: the database types' registrations, the constants.
#include "tavrel/core/workspace/module_startup.hpp"

#include "record_harness.hpp"
#include "samples_scattering.hpp"

namespace tavrel_fuzz::multilayer_harness {

using tavrel::scattering::multilayer_t;

std::vector<std::string> seeds() { return tavrel_fuzz::samples::seeds_of(tavrel_fuzz::samples::multilayers()); }

// Its stacks one by one and the thicknesses, which every stack and layer is asked for (an
// empty one raises its error).
void exercise(multilayer_t& sample) {
    tavrel_fuzz::exercise_constrained(sample);
    const auto* impl = tavrel_fuzz::implementation_access::get(sample);
    if (impl == nullptr) return;
    for (unsigned long i = 0; i < impl->size(); ++i) static_cast<void>(impl->get(i));
    static_cast<void>(impl->get_frgr());
    static_cast<void>(impl->get_bkgr());
    try {
        static_cast<void>(impl->total_thickness());
        static_cast<void>(impl->min_thickness());
    } catch (const std::exception&) {
    }
    std::unique_ptr<multilayer_t> copy(sample.clone());
}

TAVREL_FUZZ_RECORDS_EXERCISED(multilayer, multilayer_t, seeds, exercise)

}  // namespace tavrel_fuzz::multilayer_harness
