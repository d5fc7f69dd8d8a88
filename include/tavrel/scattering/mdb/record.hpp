// Material records of the materials database: a material's name, its density and the elements
// it is made of, and for a crystal its unit cell. Here are the record kinds, the interface, the
// part that amorphous and crystal records share, the two implementations and the handle.
#pragma once

// Python's header goes first (through the entity base): it fixes feature macros that the
// standard headers read.
#include "tavrel/core/entities/entity_i.hpp"

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "tavrel/core/entities/entityt.hpp"
#include "tavrel/scattering/detail/handles.hpp"
#include "tavrel/scattering/mdb/element.hpp"
#include "tavrel/scattering/mdb/unitcell_record.hpp"
#include "tavrel/serialization/archives.hpp"
#include "tavrel/serialization/class_version.hpp"

namespace tavrel::scattering {

namespace mdb {

// The database keeps one list per kind. A record of another module may answer with any value of
// the underlying type; the database files it under none of the three.
enum class RecordType : int { amorphous = 0, crystal = 1, alloy = 2 };

// The operations stand in this order after the entity's: the framework's other modules call
// them by their place. A record has no parameters, settings or children and dispatches no event.
class abc_record_i : public core::entities::entity_i<core::parameter_t, core::variable_t, core::setting_t> {
public:
    abc_record_i* do_clone() const override = 0;

    virtual std::string material_name() const = 0;
    virtual double density() const = 0;
    virtual RecordType type() const = 0;
    virtual unitcell_record_t unitcell() const = 0;
    virtual std::vector<element_t> elements() const = 0;
};

template <class record_type>
class abc_record_h : public abc_record_i {
public:
    std::string material_name() const override { return m_material_name; }
    double density() const override { return m_density; }
    std::vector<element_t> elements() const override { return m_elements; }

    // Name, density (f64) and the element list; no class version of its own, which a crystal
    // writes in front of it.
    void save(cereal::BinaryOutputArchive& archive, unsigned int /*version*/) const override {
        archive(m_material_name, m_density, m_elements);
    }
    // Reads into the record as it goes: a record that ends early leaves what was read before.
    void load(cereal::BinaryInputArchive& archive, unsigned int /*version*/) override {
        archive(m_material_name, m_density, m_elements);
    }

protected:
    abc_record_h() = default;
    abc_record_h(std::string material_name, double density, std::vector<element_t> elements)
        : m_material_name(std::move(material_name)), m_density(density), m_elements(std::move(elements)) {}
    // Copies the name, the density and every element with its lists.
    abc_record_h(const abc_record_h&) = default;

    std::string m_material_name;
    double m_density = 0;
    std::vector<element_t> m_elements;
};

template <class record_type>
class amorphous_record_h : public abc_record_h<record_type> {
    using record_base = abc_record_h<record_type>;

public:
    // Empty: what the registered factory makes and a record's load fills.
    amorphous_record_h() = default;
    // What the formula reader makes.
    amorphous_record_h(std::string material_name, double density, std::vector<element_t> elements)
        : record_base(std::move(material_name), density, std::move(elements)) {}
    amorphous_record_h(const amorphous_record_h&) = default;

    amorphous_record_h* do_clone() const override { return new amorphous_record_h(*this); }

    RecordType type() const override { return RecordType::amorphous; }
    // An amorphous material has no cell: six zeros.
    unitcell_record_t unitcell() const override { return {}; }
};

template <class record_type>
class crystal_record_h : public abc_record_h<record_type> {
    using record_base = abc_record_h<record_type>;

public:
    // Empty, with a cell of six zeros: what the registered factory makes and a record's load
    // fills.
    crystal_record_h() = default;
    crystal_record_h(const crystal_record_h&) = default;

    crystal_record_h* do_clone() const override { return new crystal_record_h(*this); }

    RecordType type() const override { return RecordType::crystal; }
    unitcell_record_t unitcell() const override { return m_cell; }

    // The shared part's class version (once per archive) and payload, then the cell's record.
    void save(cereal::BinaryOutputArchive& archive, unsigned int /*version*/) const override {
        record_base::save(archive, serialization::save_class_version<record_base>(archive));
        archive(m_cell);
    }
    void load(cereal::BinaryInputArchive& archive, unsigned int /*version*/) override {
        record_base::load(archive, serialization::load_class_version<record_base>(archive));
        archive(m_cell);
    }

protected:
    unitcell_record_t m_cell;
};

}  // namespace mdb

class record_t : public core::entity_t<mdb::abc_record_i> {
    using entity_base = core::entity_t<mdb::abc_record_i>;

public:
    using interface_type = mdb::abc_record_i;
    using entity_base::entity_base;

    // Owning; raises the empty-implementation error for an empty handle.
    record_t* clone() const override { return detail::clone_handle(*this); }
};

}  // namespace tavrel::scattering
