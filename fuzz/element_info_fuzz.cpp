// Element handle records of the materials database: an element with a factor, ions and
// isotopes, and one with nothing more.

// The start-up list, once per program: the database types' registrations, the constants.
#include "tavrel/core/workspace/module_startup.hpp"

#include "record_harness.hpp"
#include "samples_scattering.hpp"

namespace tavrel_fuzz::element_info_harness {

using tavrel::scattering::mdb::element_info_t;

std::vector<std::string> seeds() { return tavrel_fuzz::samples::seeds_of(tavrel_fuzz::samples::element_infos()); }

// Its fields and the factors it holds, by the keys that the seeds use and by others.
void exercise(element_info_t& element) {
    tavrel_fuzz::exercise_entity(element);
    const auto* impl = tavrel_fuzz::implementation_access::get(element);
    if (impl == nullptr) return;
    static_cast<void>(impl->name());
    static_cast<void>(impl->symbol());
    static_cast<void>(impl->Z());
    static_cast<void>(impl->xsf());
    for (int key : {0, 1, 2, 3, 56, -1}) {
        try {
            static_cast<void>(impl->mass(key));
            static_cast<void>(impl->xsfq(key));
            static_cast<void>(impl->nsf(key));
        } catch (const std::exception&) {
            // An ion or isotope that the element does not have.
        }
    }
    std::unique_ptr<element_info_t> copy(element.clone());
}

TAVREL_FUZZ_RECORDS_EXERCISED(element_info, element_info_t, seeds, exercise)

}  // namespace tavrel_fuzz::element_info_harness
