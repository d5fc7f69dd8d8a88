// The materials database's outside input, the first byte picking which: a formula (the next 8
// bytes are the density), read into a new amorphous record (or the database's record of that
// name) whose constituents' masses are then asked for; an elements file; a materials file. A
// file that loads is saved again and must read back and save to as many bytes.

// The start-up list, once per program: the database types' registrations, the constants.
#include "tavrel/core/workspace/module_startup.hpp"

#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "harness.hpp"
#include "samples_scattering.hpp"

#include "tavrel/scattering/mdb/database_files.hpp"

namespace tavrel_fuzz::materials_database_harness {

namespace mdb = tavrel::scattering::mdb;
using tavrel::scattering::mdb_t;
using tavrel_fuzz::implementation_access;

enum mode : unsigned char { formula_mode, elements_mode, materials_mode, modes };

mdb::abc_mdbi_h& impl(const mdb_t& db) { return *implementation_access::get(db); }

mdb_t empty_database() { return mdb_t(std::make_unique<mdb::mdbh_h<mdb_t>>()); }

void read_formula(const std::string& input) {
    static const mdb_t db = tavrel_fuzz::samples::database();
    if (input.size() < sizeof(double)) throw std::runtime_error("refused: no density");
    double density = 0.0;
    std::memcpy(&density, input.data(), sizeof density);
    const std::string formula = input.substr(sizeof density);
    const tavrel::scattering::record_t record = impl(db).formula_to_record(formula, density);
    const auto* read = implementation_access::get(record);
    tavrel_fuzz::check(read != nullptr && read->material_name() == formula, "the record is not named by its formula");
    for (const mdb::element_t& element : read->elements()) {
        tavrel_fuzz::check(element.repeats >= 1 && element.occupation > 0.0f && element.occupation <= 1.0f,
                           "a constituent of no count");
        try {
            static_cast<void>(impl(db).mass(element));
        } catch (const std::exception&) {
            // An element the database does not hold.
        }
    }
}

// Every record that the name lists find, of each kind.
void exercise_materials(const mdb_t& db) {
    const std::pair<std::vector<std::string>, mdb::RecordType> lists[] = {
        {impl(db).crystals(), mdb::RecordType::crystal},
        {impl(db).amorphs(), mdb::RecordType::amorphous},
        {impl(db).alloys(), mdb::RecordType::alloy}};
    for (const auto& [names, kind] : lists) {
        for (const std::string& name : names) {
            try {
                const tavrel::scattering::record_t record = impl(db).record(name, kind);
                static_cast<void>(implementation_access::get(record)->elements());
            } catch (const std::exception&) {
                // A name list longer than its record list finds nothing for the extra names.
            }
        }
    }
}

// Loads the file into a new database, saves it, loads that and saves it again.
void read_file(const std::string& bytes, bool elements) {
    const auto load = [elements](const mdb_t& db, const std::string& name) {
        if (elements) impl(db).load_elements_db(name, ".");
        else impl(db).load_materials_db(name, ".");
    };
    const auto save = [elements](const mdb_t& db, const std::string& name) {
        if (elements) impl(db).save_elements_db(name);
        else impl(db).save_materials_db(name);
    };
    tavrel_fuzz::write_file("input.db", bytes);
    const mdb_t db = empty_database();
    load(db, "input.db");
    if (!elements) exercise_materials(db);
    try {
        save(db, "written.db");
        const mdb_t again = empty_database();
        load(again, "written.db");
        save(again, "again.db");
    } catch (const std::exception& error) {
        tavrel_fuzz::finding(std::string("a loaded database file does not save and read back: ") + error.what());
    }
    tavrel_fuzz::check(tavrel_fuzz::read_whole_file("again.db").size() ==
                           tavrel_fuzz::read_whole_file("written.db").size(),
                       "a database file read back saves to another length");
}

void run(const std::uint8_t* data, std::size_t size) {
    if (size == 0) throw std::runtime_error("refused: no mode");
    const std::string input = tavrel_fuzz::bytes_of(data + 1, size - 1);
    switch (data[0] % modes) {
        case formula_mode: return read_formula(input);
        case elements_mode: return read_file(input, true);
        default: return read_file(input, false);
    }
}

std::vector<std::string> seeds() {
    std::vector<std::string> seeds;
    const double density = 2.5;
    for (const char* formula : {"glass", "H2O", "Fe3O4", "Fe0.5H", "(FeH2)3Fe", "Fe[56]2H[2]", "Fe{2+}O{2-}",
                                "2H2 O + .5Fe"}) {
        seeds.push_back(std::string(1, char(formula_mode)) +
                        std::string(reinterpret_cast<const char*>(&density), sizeof density) + formula);
    }
    const mdb_t db = tavrel_fuzz::samples::database();
    for (const tavrel::scattering::record_t& record : tavrel_fuzz::samples::material_records())
        if (implementation_access::get(record) != nullptr) impl(db).add_record(record);
    impl(db).save_elements_db("seed.db");
    seeds.push_back(std::string(1, char(elements_mode)) + tavrel_fuzz::read_whole_file("seed.db"));
    impl(db).save_materials_db("seed.db");
    seeds.push_back(std::string(1, char(materials_mode)) + tavrel_fuzz::read_whole_file("seed.db"));
    impl(empty_database()).save_materials_db("seed.db");
    seeds.push_back(std::string(1, char(materials_mode)) + tavrel_fuzz::read_whole_file("seed.db"));
    return seeds;
}

TAVREL_FUZZ_HARNESS(materials_database, run, seeds)

}  // namespace tavrel_fuzz::materials_database_harness
