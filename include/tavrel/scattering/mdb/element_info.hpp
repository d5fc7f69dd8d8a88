// An element record of the materials database: name, symbol and atomic number of one chemical
// element, the masses of its isotopes, its energy-dependent x-ray factor, the q-dependent form
// factors of its ions and the neutron factors of its isotopes. The factor objects are held by
// handle and shared: copies of a record share them, and a factor shared by several records is
// stored once in an archive.
#pragma once

// Python's header goes first (through the entity base): it fixes feature macros that the
// standard headers read.
#include "tavrel/scattering/mdb/scattering_factor.hpp"

#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>

#include "tavrel/core/entities/entityt.hpp"
#include "tavrel/core/entities/errors.hpp"
#include "tavrel/core/entities/implementation_access.hpp"
#include "tavrel/scattering/detail/handles.hpp"
#include "tavrel/scattering/mdb/detail/keyed_table_record.hpp"
#include "tavrel/scattering/mdb/form_factor.hpp"
#include "tavrel/serialization/archives.hpp"
#include "tavrel/serialization/handle_records.hpp"

namespace tavrel::scattering::mdb {

// The operations stand in this order after the entity's: the framework's other modules call
// them by their place. A record has no parameters, settings or children and dispatches no event.
class abc_element_info_i : public core::entities::entity_i<core::parameter_t, core::variable_t, core::setting_t> {
public:
    abc_element_info_i* do_clone() const override = 0;

    virtual std::string name() const = 0;
    virtual std::string symbol() const = 0;
    virtual int Z() const = 0;
    // NaN for a mass number without a stored mass.
    virtual float mass(int A) const = 0;
    virtual sf_t xsf() const = 0;
    // Empty handles for a charge or a mass number without a factor.
    virtual sfq_t xsfq(int ion) const = 0;
    virtual sf_t nsf(int A) const = 0;
    virtual void add_ion(int ion, sfq_t f) = 0;
    virtual void add_ion(int ion) = 0;
    virtual void add_isotope(int A, float mass, sf_t f) = 0;
    virtual void add_isotope(int A, float mass) = 0;
    virtual void set_xsf(sf_t f) = 0;
};

template <class element_info_type>
class element_info_h : public abc_element_info_i {
public:
    // Empty: what the registered factory makes and a record's load fills.
    element_info_h() = default;
    element_info_h(std::string name, std::string symbol, int Z)
        : m_name(std::move(name)), m_symbol(std::move(symbol)), m_Z(Z) {}
    // Copies the masses and shares every factor object.
    element_info_h(const element_info_h&) = default;

    element_info_h* do_clone() const override { return new element_info_h(*this); }

    std::string name() const override { return m_name; }
    std::string symbol() const override { return m_symbol; }
    int Z() const override { return m_Z; }

    float mass(int A) const override {
        const auto found = m_masses.find(A);
        return found == m_masses.end() ? std::numeric_limits<float>::quiet_NaN() : found->second;
    }

    sf_t xsf() const override { return m_xsf; }

    sfq_t xsfq(int ion) const override {
        const auto found = m_ions.find(ion);
        return found == m_ions.end() ? sfq_t() : found->second;
    }

    // Mass number 0 asks for the natural mixture; an element whose table holds a single isotope
    // answers it with that one, whatever its mass number.
    sf_t nsf(int A) const override {
        if (A == 0 && m_isotope_factors.size() == 1) return m_isotope_factors.begin()->second;
        const auto found = m_isotope_factors.find(A);
        return found == m_isotope_factors.end() ? sf_t() : found->second;
    }

    // A charge already present refuses, also when its entry holds no factor.
    void add_ion(int ion, sfq_t f) override {
        if (!m_ions.emplace(ion, std::move(f)).second) tavrel_throw("ion " + std::to_string(ion) + " already exists");
    }
    void add_ion(int ion) override { add_ion(ion, sfq_t()); }

    // A mass number with a factor refuses before anything changes, also when f is empty. An
    // empty f is not entered, so the factor table never holds an empty handle; a mass already
    // stored stays.
    void add_isotope(int A, float mass, sf_t f) override {
        if (m_isotope_factors.find(A) != m_isotope_factors.end())
            tavrel_throw("isotope " + std::to_string(A) + " already exists");
        if (core::entities::implementation_access::get(f) != nullptr) m_isotope_factors.emplace(A, std::move(f));
        m_masses.emplace(A, mass);
    }
    void add_isotope(int A, float mass) override { add_isotope(A, mass, sf_t()); }

    void set_xsf(sf_t f) override { m_xsf = std::move(f); }

    // Name, symbol, Z (i32), the mass table (i32 mass number, f32 mass), the x-ray factor's
    // handle record, the ion table (i32 charge, form factor handle record) and the isotope
    // factor table (i32 mass number, factor handle record); each table a u64 count first.
    void save(cereal::BinaryOutputArchive& archive, unsigned int /*version*/) const override {
        archive(m_name, m_symbol, m_Z);
        detail::save_keyed_table(archive, m_masses, [](auto& out, float mass) { out(mass); });
        serialization::save_handle(archive, m_xsf);
        detail::save_keyed_table(archive, m_ions,
                                 [](auto& out, const sfq_t& f) { serialization::save_handle(out, f); });
        detail::save_keyed_table(archive, m_isotope_factors,
                                 [](auto& out, const sf_t& f) { serialization::save_handle(out, f); });
    }

    // Reads into the record as it goes: a record that ends early leaves what was read before.
    void load(cereal::BinaryInputArchive& archive, unsigned int /*version*/) override {
        archive(m_name, m_symbol, m_Z);
        detail::load_keyed_table(archive, m_masses, [](auto& in, float& mass) { in(mass); });
        serialization::load_entity_handle(archive, m_xsf);
        detail::load_keyed_table(archive, m_ions,
                                 [](auto& in, sfq_t& f) { serialization::load_entity_handle(in, f); });
        detail::load_keyed_table(archive, m_isotope_factors,
                                 [](auto& in, sf_t& f) { serialization::load_entity_handle(in, f); });
    }

protected:
    std::string m_name;
    std::string m_symbol;
    std::int32_t m_Z = 0;
    std::unordered_map<int, float> m_masses;
    sf_t m_xsf;
    std::unordered_map<int, sfq_t> m_ions;
    std::unordered_map<int, sf_t> m_isotope_factors;
};

class element_info_t : public core::entity_t<abc_element_info_i> {
    using entity_base = core::entity_t<abc_element_info_i>;

public:
    using interface_type = abc_element_info_i;
    using entity_base::entity_base;

    // Owning; raises the empty-implementation error for an empty handle.
    element_info_t* clone() const override { return scattering::detail::clone_handle(*this); }
};

}  // namespace tavrel::scattering::mdb
