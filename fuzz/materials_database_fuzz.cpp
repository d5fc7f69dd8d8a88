// The materials database's one outside input here: a formula, read into a new amorphous record
// (or the record of that name the database holds), whose constituents' masses are then asked
// for. The first 8 bytes are the density.
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "harness.hpp"
#include "samples_scattering.hpp"

namespace {

using tavrel_fuzz::implementation_access;

void run(const std::uint8_t* data, std::size_t size) {
    static const tavrel::scattering::mdb_t db = tavrel_fuzz::samples::database();
    if (size < sizeof(double)) throw std::runtime_error("refused: no density");
    double density = 0.0;
    std::memcpy(&density, data, sizeof density);
    const std::string formula(reinterpret_cast<const char*>(data) + sizeof density, size - sizeof density);
    const auto& impl = *implementation_access::get(db);
    const tavrel::scattering::record_t record = impl.formula_to_record(formula, density);
    const auto* read = implementation_access::get(record);
    tavrel_fuzz::check(read != nullptr && read->material_name() == formula, "the record is not named by its formula");
    for (const tavrel::scattering::mdb::element_t& element : read->elements()) {
        tavrel_fuzz::check(element.repeats >= 1 && element.occupation > 0.0f && element.occupation <= 1.0f,
                           "a constituent of no count");
        try {
            static_cast<void>(impl.mass(element));
        } catch (const std::exception&) {
            // An element the database does not hold.
        }
    }
}

std::vector<std::string> seeds() {
    std::vector<std::string> seeds;
    const double density = 2.5;
    for (const char* formula : {"glass", "H2O", "Fe3O4", "Fe0.5H", "(FeH2)3Fe", "Fe[56]2H[2]", "Fe{2+}O{2-}", "2H2 O + .5Fe"}) {
        std::string seed(reinterpret_cast<const char*>(&density), sizeof density);
        seeds.push_back(seed + formula);
    }
    return seeds;
}

}  // namespace

TAVREL_FUZZ_HARNESS(run, seeds)
