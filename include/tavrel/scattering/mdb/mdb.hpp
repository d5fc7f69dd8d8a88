// The materials database: the object through which the framework looks elements and materials
// up. It holds an element table and a record store, answers element, mass and record queries,
// turns chemical formulas into amorphous records, and reads and writes its two database files.
// Here are its interface, its implementation, the record search they share and the handle.
#pragma once

// Python's header goes first (through the entity base): it fixes feature macros that the
// standard headers read.
#include "tavrel/core/entities/entity_i.hpp"

#include <complex>
#include <exception>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "tavrel/core/entities/entityt.hpp"
#include "tavrel/core/entities/errors.hpp"
#include "tavrel/core/entities/eventdispatchert.hpp"
#include "tavrel/core/entities/implementation_access.hpp"
#include "tavrel/scattering/detail/handles.hpp"
#include "tavrel/scattering/mdb/database_files.hpp"
#include "tavrel/scattering/mdb/detail/file_streams.hpp"
#include "tavrel/scattering/mdb/detail/source_reading.hpp"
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

    // Reads the materials file at path (as given) into the emptied record store and keeps it
    // under its name relative to dir. A path that names anything but a regular file is refused
    // before the store is emptied; a file that cannot be opened fails at its first read. On
    // failure the store holds what was read and the file name stays.
    void load_materials_db(const std::string& path, const std::string& dir) override {
        try {
            detail::input_file file(path);
            cereal::BinaryInputArchive archive(file.stream(), dir);
            m_materials = materials_db_t();
            load_materials_file(archive, m_materials);
            m_materials_file_name = stored_materials_name(path, dir);
        } catch (const std::exception& error) {
            tavrel_throw(std::string("Error while loading material database: ") + error.what());
        }
    }

    // A file that cannot be written at all fails at the archive's first write.
    void save_materials_db(const std::string& path) const override {
        try {
            detail::output_file file(path);
            {
                cereal::BinaryOutputArchive archive(file.stream());
                save_materials_file(archive, m_materials);
            }
            file.commit();
        } catch (const std::exception& error) {
            tavrel_throw(std::string("Error while saving material database: ") + error.what());
        }
    }

    // Reads the elements file dir + "/" + name (always so, an empty dir or an absolute name
    // included) into the emptied element table and keeps name. Refusals and failures as for
    // the materials file.
    void load_elements_db(const std::string& name, const std::string& dir) override {
        try {
            detail::input_file file(dir + "/" + name);
            cereal::BinaryInputArchive archive(file.stream(), dir);
            m_elements.clear();
            load_elements_file(archive, m_elements);
            m_elements_file_name = name;
        } catch (const std::exception& error) {
            tavrel_throw(std::string("Error while loading elements database: ") + error.what());
        }
    }

    void save_elements_db(const std::string& path) const override {
        detail::output_file file(path);
        if (!file.is_open() || !file.stream().good())
            tavrel_throw("Error while saving elements database: cannot open file for writing: " + path);
        try {
            {
                cereal::BinaryOutputArchive archive(file.stream());
                save_elements_file(archive, m_elements);
            }
            file.commit();
        } catch (const std::exception& error) {
            tavrel_throw(std::string("Error while saving elements database: ") + error.what());
        }
    }

    // The file names stay: they say where the contents came from.
    void clear_materials_db() override { m_materials = materials_db_t(); }
    void clear_elements_db() override { m_elements.clear(); }

    void add_record(const record_t& r) override { m_materials.add(r); }

    // Keyed by the given name, not by the record's symbol; a name already there keeps its record.
    void add_element(std::string name, element_info_t e) override {
        static_cast<void>(scattering::detail::implementation_of(e, mdb_guard::add_element));
        m_elements.emplace(std::move(name), std::move(e));
    }

    // Both queries report every failure, of the source, the lookup or the factors, as one error
    // naming the element.
    std::complex<double> scattering_factor(const element_t& e, const source_t& s) const override {
        try {
            return e.scattering_factor(s, m_elements);
        } catch (const std::exception& error) {
            failed_scattering_factor(e, error);
        }
    }

    // X-rays: the ion's form factor at q plus the dispersion of the tabulated factor, whose real
    // part counts the Z electrons once more. Neutrons: the forward query, q unused.
    std::complex<double> scattering_factor(const element_t& e, double q, const source_t& s) const override {
        try {
            const detail::radiation beam = detail::read_source(s);
            if (beam.kind == 1) return e.scattering_factor(s, m_elements);
            if (beam.kind != 0) return {};
            double f0 = 0;
            std::complex<double> f = 0;
            int Z = 0;
            m_elements.xsfq(e.name, e.ion, beam.wavelength, q, f0, f, Z);
            return {((f.real() + f0) - Z) * classical_electron_radius_fm * femtometre_in_angstrom,
                    f.imag() * classical_electron_radius_fm * femtometre_in_angstrom};
        } catch (const std::exception& error) {
            failed_scattering_factor(e, error);
        }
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

    // In a session the database is its two file names: the materials file's, then the elements
    // file's.
    void save(cereal::BinaryOutputArchive& archive, unsigned int /*version*/) const override {
        archive(m_materials_file_name, m_elements_file_name);
    }

    // Takes both names over first (they stay when a reload fails), then reads the elements file
    // from the session's directory, also for an empty name, which names the directory itself and
    // so fails; then the materials file, when it has a name, taken against the same directory
    // unless it is absolute.
    void load(cereal::BinaryInputArchive& archive, unsigned int /*version*/) override {
        archive(m_materials_file_name, m_elements_file_name);
        const std::string dir = archive.base_directory;
        load_elements_db(m_elements_file_name, dir);
        if (m_materials_file_name.empty()) return;
        const std::string path =
            m_materials_file_name.front() == '/' ? m_materials_file_name : dir + "/" + m_materials_file_name;
        load_materials_db(path, dir);
    }

    // Where the contents came from: what a session stores. Empty until a file is loaded.
    const std::string& materials_file_name() const { return m_materials_file_name; }
    const std::string& elements_file_name() const { return m_elements_file_name; }

protected:
    // A copy carries the two file names only: its tables start empty and no file is read.
    mdbh_h(const mdbh_h& other)
        : abc_mdbi_h(other),
          m_materials_file_name(other.m_materials_file_name),
          m_elements_file_name(other.m_elements_file_name) {}

    [[noreturn]] static void failed_scattering_factor(const element_t& e, const std::exception& error) {
        tavrel_throw("Error while calculating scattering factor for '" + e.name + "': " + error.what());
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
