// The element table of the materials database: element records by the name they were added
// under (as a rule the element's symbol), which is the name material constituents carry.
#pragma once

// Python's header goes first (through the entity base): it fixes feature macros that the
// standard headers read.
#include "tavrel/scattering/mdb/element_info.hpp"

#include <string>
#include <unordered_map>

namespace tavrel::scattering::mdb {

// The map is the table's only content; the database looks names up with at(), whose
// std::out_of_range "unordered_map::at" is the error callers see for an absent name.
class element_db_t : public std::unordered_map<std::string, element_info_t> {
public:
    using unordered_map::unordered_map;
};

}  // namespace tavrel::scattering::mdb
