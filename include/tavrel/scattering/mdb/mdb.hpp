// The materials database: the object through which the framework looks elements and materials
// up. It holds an element table and a record store, answers element, mass and record queries,
// turns chemical formulas into amorphous records, and reads and writes its two database files.
// Here are its interface, its implementation, the record search they share and the handle.
#pragma once

// Python's header goes first (through the entity base): it fixes feature macros that the
// standard headers read.
#include "tavrel/core/entities/entity_i.hpp"

#include <complex>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "tavrel/core/entities/entityt.hpp"
#include "tavrel/core/entities/errors.hpp"
#include "tavrel/core/entities/eventdispatchert.hpp"
#include "tavrel/core/entities/implementation_access.hpp"
#include "tavrel/scattering/detail/handles.hpp"
#include "tavrel/scattering/mdb/element.hpp"
#include "tavrel/scattering/mdb/element_db.hpp"
#include "tavrel/scattering/mdb/element_info.hpp"
#include "tavrel/scattering/mdb/formula.hpp"
#include "tavrel/scattering/mdb/materials_db.hpp"
#include "tavrel/scattering/mdb/record.hpp"
#include "tavrel/scattering/source/source.hpp"
#include "tavrel/serialization/archives.hpp"

namespace tavrel::scattering {

namespace mdb {

namespace mdb_guard {
// The empty-implementation errors of the database's own checks name this header.
inline constexpr const char* mdb_header = "tavrel/scattering/mdb/mdb.hpp";
inline constexpr core::detail::guarded_operation add_element{"add_element", 0, mdb_header};
inline constexpr core::detail::guarded_operation mass{"mass", 0, mdb_header};
}  // namespace mdb_guard

// The operations stand in this order after the entity's: the framework's other modules call
// them by their place. The database has no parameters, settings or children and dispatches no
// event.
class abc_mdbi_h : public core::entities::entity_i<core::parameter_t, core::variable_t, core::setting_t> {
public:
    abc_mdbi_h* do_clone() const override = 0;

    virtual void load_materials_db(const std::string& path, const std::string& dir) = 0;
    virtual void save_materials_db(const std::string& path) const = 0;
    virtual void load_elements_db(const std::string& name, const std::string& dir) = 0;
    virtual void save_elements_db(const std::string& path) const = 0;
    virtual void clear_materials_db() = 0;
    virtual void clear_elements_db() = 0;
    virtual void add_record(const record_t& r) = 0;
    virtual void add_element(std::string name, element_info_t e) = 0;
    virtual std::complex<double> scattering_factor(const element_t& e, const source_t& s) const = 0;
    virtual std::complex<double> scattering_factor(const element_t& e, double q, const source_t& s) const = 0;
    virtual float mass(const element_t& e) const = 0;
    virtual element_info_t element(std::string name) const = 0;
    virtual record_t record(const std::string& name, RecordType type) const = 0;
    virtual std::vector<std::string> crystals() const = 0;
    virtual std::vector<std::string> amorphs() const = 0;
    virtual std::vector<std::string> alloys() const = 0;
    virtual record_t formula_to_record(const std::string& formula, double density) const = 0;
};

// The record filed under the first name equal to name, sharing its implementation; an empty
// handle when no name matches. Only the first equal name counts: when its position holds no
// record (name lists read from a file may be longer than the record lists) or an empty handle,
// the answer is an empty handle and the search does not go on.
inline record_t find_record(const std::string& name, const std::vector<std::string>& names,
                            const std::vector<record_t>& records) {
    for (std::size_t i = 0; i < names.size(); ++i)
        if (names[i] == name) return i < records.size() ? records[i] : record_t();
    return record_t();
}

template <class mdb_type>
class mdbh_h : public abc_mdbi_h {
public:
    // Empty: no file names, no elements, no records.
    mdbh_h() = default;

    mdbh_h* do_clone() const override { return new mdbh_h(*this); }

    // Reading and writing the two database files, the scattering-factor queries and the session
    // payload are not available yet; they raise this error.
    void load_materials_db(const std::string& /*path*/, const std::string& /*dir*/) override {
        not_available("load_materials_db");
    }
    void save_materials_db(const std::string& /*path*/) const override { not_available("save_materials_db"); }
    void load_elements_db(const std::string& /*name*/, const std::string& /*dir*/) override {
        not_available("load_elements_db");
    }
    void save_elements_db(const std::string& /*path*/) const override { not_available("save_elements_db"); }

    // The file names stay: they say where the contents came from.
    void clear_materials_db() override { m_materials = materials_db_t(); }
    void clear_elements_db() override { m_elements.clear(); }

    void add_record(const record_t& r) override { m_materials.add(r); }

    // Keyed by the given name, not by the record's symbol; a name already there keeps its record.
    void add_element(std::string name, element_info_t e) override {
        static_cast<void>(scattering::detail::implementation_of(e, mdb_guard::add_element));
        m_elements.emplace(std::move(name), std::move(e));
    }

    std::complex<double> scattering_factor(const element_t& /*e*/, const source_t& /*s*/) const override {
        not_available("scattering_factor");
    }
    std::complex<double> scattering_factor(const element_t& /*e*/, double /*q*/,
                                           const source_t& /*s*/) const override {
        not_available("scattering_factor");
    }

    // The isotope's mass less the electrons of a positive ion (plus those of a negative one),
    // worked out in double from the record's float mass. NaN when the isotope has no mass.
    float mass(const element_t& e) const override {
        const abc_element_info_i& info = scattering::detail::implementation_of(m_elements.at(e.name), mdb_guard::mass);
        constexpr double electron_mass = 0.000548577990946;  // atomic mass units
        return static_cast<float>(static_cast<double>(info.mass(e.isotope)) - e.ion * electron_mass);
    }

    element_info_t element(std::string name) const override { return m_elements.at(name); }

    record_t record(const std::string& name, RecordType type) const override {
        record_t found;
        switch (type) {
            case RecordType::crystal: found = find_record(name, m_materials.crystal_names, m_materials.crystals); break;
            case RecordType::amorphous: found = find_record(name, m_materials.amorph_names, m_materials.amorphs); break;
            case RecordType::alloy: found = find_record(name, m_materials.alloy_names, m_materials.alloys); break;
            default: break;
        }
        if (core::entities::implementation_access::get(found) == nullptr)
            tavrel_throw("Material record not found: " + name);
        return found;
    }

    std::vector<std::string> crystals() const override { return m_materials.crystal_names; }
    std::vector<std::string> amorphs() const override { return m_materials.amorph_names; }
    std::vector<std::string> alloys() const override { return m_materials.alloy_names; }

    // A new amorphous record named exactly as the formula, never added to the database. A formula
    // that names an amorphous record of the database is not parsed (it need not be a valid
    // formula): the new record takes that record's elements.
    record_t formula_to_record(const std::string& formula, double density) const override {
        const record_t known = find_record(formula, m_materials.amorph_names, m_materials.amorphs);
        const abc_record_i* known_record = core::entities::implementation_access::get(known);
        std::vector<element_t> elements = known_record ? known_record->elements() : formula_elements(formula);
        return record_t(std::make_unique<amorphous_record_h<record_t>>(formula, density, std::move(elements)));
    }

    void save(cereal::BinaryOutputArchive& /*archive*/, unsigned int /*version*/) const override {
        not_available("save");
    }
    void load(cereal::BinaryInputArchive& /*archive*/, unsigned int /*version*/) override { not_available("load"); }

    // Where the contents came from: what a session stores. Empty until a file is loaded.
    const std::string& materials_file_name() const { return m_materials_file_name; }
    const std::string& elements_file_name() const { return m_elements_file_name; }

protected:
    // A copy carries the two file names only: its tables start empty and no file is read.
    mdbh_h(const mdbh_h& other)
        : abc_mdbi_h(other),
          m_materials_file_name(other.m_materials_file_name),
          m_elements_file_name(other.m_elements_file_name) {}

    [[noreturn]] static void not_available(const char* operation) {
        tavrel_throw(std::string("materials database: ") + operation + " is not available yet");
    }

    std::string m_materials_file_name;
    std::string m_elements_file_name;
    element_db_t m_elements;
    materials_db_t m_materials;
};

}  // namespace mdb

class mdb_t : public core::entity_t<mdb::abc_mdbi_h> {
    using entity_base = core::entity_t<mdb::abc_mdbi_h>;

public:
    using interface_type = mdb::abc_mdbi_h;
    using entity_base::entity_base;

    // Owning: a database with the same file names and nothing in it. Raises the
    // empty-implementation error for an empty handle.
    mdb_t* clone() const override { return detail::clone_handle(*this); }
};

}  // namespace tavrel::scattering
