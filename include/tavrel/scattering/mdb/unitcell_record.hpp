// The unit cell of a crystal record: six numbers that the database keeps, copies and stores for
// the modules that use the records. Nothing here interprets them.
#pragma once

#include "tavrel/serialization/archives.hpp"
#include "tavrel/serialization/class_version.hpp"

namespace tavrel::scattering::mdb {

// In their stored order.
struct unitcell_record_t {
    double a = 0;
    double b = 0;
    double c = 0;
    double alpha = 0;
    double beta = 0;
    double gamma = 0;
};

// Its record: the class version (once per archive), then the six values as f64.
inline void save(cereal::BinaryOutputArchive& archive, const unitcell_record_t& cell) {
    serialization::save_class_version<unitcell_record_t>(archive);
    archive(cell.a, cell.b, cell.c, cell.alpha, cell.beta, cell.gamma);
}

inline void load(cereal::BinaryInputArchive& archive, unitcell_record_t& cell) {
    serialization::load_class_version<unitcell_record_t>(archive);
    archive(cell.a, cell.b, cell.c, cell.alpha, cell.beta, cell.gamma);
}

}  // namespace tavrel::scattering::mdb
