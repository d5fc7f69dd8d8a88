// One constituent of a material: which element (by the symbol the element table is keyed by),
// its ion and isotope, and how much of it there is. The scattering-factor and mass queries take
// it; material records hold a list of them.
#pragma once

#include <complex>
#include <cstdint>
#include <string>
#include <vector>

#include "tavrel/serialization/archives.hpp"
#include "tavrel/serialization/class_version.hpp"

namespace tavrel::scattering {

class source_t;

namespace mdb {

class element_db_t;

struct element_t {
    std::string name;
    std::int32_t ion = 0;      // charge; 0 for the neutral atom
    std::int32_t isotope = 0;  // mass number; 0 for the natural isotopic mixture
    // Three lists carried for the modules that use the records (the coordinates of the
    // constituent's sites); the formula reader leaves them empty and nothing here reads them.
    std::vector<float> x;
    std::vector<float> y;
    std::vector<float> z;
    // The constituent's count is repeats whole ones and an occupied fraction: the formula reader
    // gives repeats of at least 1 and an occupation in (0, 1], 1 for a whole count.
    float occupation = 1;
    std::int32_t repeats = 1;

    // The scattering length (angstrom) of one such atom for the source's radiation, from the
    // record filed under `name` in db. Defined with the element table, in element_db.hpp: the
    // table holds element records, which this plain value type must not depend on.
    inline std::complex<double> scattering_factor(const source_t& source, const element_db_t& db) const;
};

// Its record: the class version (once per archive), name, ion, isotope, the three lists (u64
// count and f32 values each), then repeats before occupation, the reverse of their declaration
// order. A list of elements is the archive's vector record: a u64 count and the elements, read
// one by one into a list that grows while reading, so a stored count is never allocated ahead
// of its bytes.
inline void save(cereal::BinaryOutputArchive& archive, const element_t& element) {
    serialization::save_class_version<element_t>(archive);
    archive(element.name, element.ion, element.isotope, element.x, element.y, element.z, element.repeats,
            element.occupation);
}

inline void load(cereal::BinaryInputArchive& archive, element_t& element) {
    serialization::load_class_version<element_t>(archive);
    archive(element.name, element.ion, element.isotope, element.x, element.y, element.z, element.repeats,
            element.occupation);
}

}  // namespace mdb

}  // namespace tavrel::scattering
