// Material record handle records: an amorphous record and a crystal one, each with elements.

// The start-up list, once per program: the database types' registrations, the constants.
#include "tavrel/core/workspace/module_startup.hpp"

#include "record_harness.hpp"
#include "samples_scattering.hpp"

namespace tavrel_fuzz::material_record_harness {

using tavrel::scattering::record_t;

std::vector<std::string> seeds() { return tavrel_fuzz::samples::seeds_of(tavrel_fuzz::samples::material_records()); }

void exercise(record_t& record) {
    tavrel_fuzz::exercise_entity(record);
    const auto* impl = tavrel_fuzz::implementation_access::get(record);
    if (impl == nullptr) return;
    static_cast<void>(impl->material_name());
    static_cast<void>(impl->density());
    static_cast<void>(impl->type());
    static_cast<void>(impl->unitcell());
    static_cast<void>(impl->elements());
    std::unique_ptr<record_t> copy(record.clone());
}

TAVREL_FUZZ_RECORDS_EXERCISED(material_record, record_t, seeds, exercise)

}  // namespace tavrel_fuzz::material_record_harness
