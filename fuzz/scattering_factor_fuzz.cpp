// Scattering-factor handle records, the first byte picking the kind: energy-dependent factors
// (tabulated x-ray and neutron ones, a constant one) and form factors of the scattering vector.

// The start-up list, once per program: the database types' registrations, the constants.
#include "tavrel/core/workspace/module_startup.hpp"

#include "record_harness.hpp"
#include "samples_scattering.hpp"

namespace tavrel_fuzz::scattering_factor_harness {

using tavrel::scattering::sf_t;
using tavrel::scattering::sfq_t;
using tavrel_fuzz::implementation_access;

std::vector<std::string> seeds() {
    std::vector<std::string> seeds = tavrel_fuzz::samples::seeds_of_kind(0, tavrel_fuzz::samples::scattering_factors());
    for (std::string& seed : tavrel_fuzz::samples::seeds_of_kind(1, tavrel_fuzz::samples::form_factors()))
        seeds.push_back(seed);
    return seeds;
}

// Evaluated inside and outside their tables: a loaded table must never be read beyond its end.
struct exercise {
    template <class Handle>
    void evaluate(Handle& factor, std::initializer_list<double> at) const {
        tavrel_fuzz::exercise_entity(factor);
        const auto* impl = implementation_access::get(factor);
        if (impl == nullptr) return;
        for (double x : at) {
            try {
                static_cast<void>((*impl)(x));
            } catch (const std::exception&) {
                // Refused tables and positions outside them raise; that is their answer.
            }
        }
    }
    void operator()(sf_t& factor) const { evaluate(factor, {0.1, 1.54, 12.4, 1000.0, -1.0, 0.0}); }
    void operator()(sfq_t& factor) const { evaluate(factor, {0.0, 0.5, 3.0, -1.0}); }
};

TAVREL_FUZZ_RECORD_KINDS(scattering_factor, seeds, exercise, sf_t, sfq_t)

}  // namespace tavrel_fuzz::scattering_factor_harness
