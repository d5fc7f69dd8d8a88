// The record store of the materials database: the crystal, amorphous and alloy records, each
// list with the parallel list of the names its records had when they were added.
#pragma once

// Python's header goes first (through the entity base): it fixes feature macros that the
// standard headers read.
#include "tavrel/scattering/mdb/record.hpp"

#include <string>
#include <utility>
#include <vector>

#include "tavrel/core/entities/eventdispatchert.hpp"
#include "tavrel/scattering/detail/handles.hpp"

namespace tavrel::scattering::mdb {

namespace store_guard {
// The empty-implementation error of add names this header.
inline constexpr core::detail::guarded_operation add{"add", 0, "tavrel/scattering/mdb/materials_db.hpp"};
}  // namespace store_guard

// The i-th name of a name list belongs to the i-th record of the matching record list: whatever
// changes one list changes the other with it.
struct materials_db_t {
    std::vector<record_t> crystals;
    std::vector<record_t> amorphs;
    std::vector<record_t> alloys;
    std::vector<std::string> crystal_names;
    std::vector<std::string> amorph_names;
    std::vector<std::string> alloy_names;

    // Files the record by its kind, sharing its implementation; a name already present is
    // added again (a search by name finds the first). A record of any other kind is not filed.
    // An empty handle raises the empty-implementation error.
    void add(const record_t& record) {
        const abc_record_i& impl = scattering::detail::implementation_of(record, store_guard::add);
        switch (impl.type()) {
            case RecordType::crystal: return append(crystals, crystal_names, record, impl.material_name());
            case RecordType::amorphous: return append(amorphs, amorph_names, record, impl.material_name());
            case RecordType::alloy: return append(alloys, alloy_names, record, impl.material_name());
            default: return;
        }
    }

private:
    // Both lists or neither: a name that cannot be stored takes its record out again.
    static void append(std::vector<record_t>& records, std::vector<std::string>& names, const record_t& record,
                       std::string name) {
        records.push_back(record);
        try {
            names.push_back(std::move(name));
        } catch (...) {
            records.pop_back();
            throw;
        }
    }
};

}  // namespace tavrel::scattering::mdb
