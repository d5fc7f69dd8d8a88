// The framework's stand-in radiation source: a wavelength, its units and the kind of radiation,
// given when it is made, with a record.
#pragma once

#include "tavrel/scattering/source/source.hpp"

#include <memory>
#include <string>
#include <utility>

#include "tavrel/core/entities/base_record.hpp"
#include "tavrel/serialization/archives.hpp"

namespace tavrel::framework {

class source_h : public scattering::source::abc_source_i {
public:
    // What a record is read into.
    source_h() = default;
    // Any kind is kept: readers give kinds other than 0 (x-rays) and 1 (neutrons) a zero result.
    source_h(double wavelength, std::string units, int kind)
        : m_wavelength(wavelength), m_units(std::move(units)), m_kind(kind) {}
    source_h(const source_h&) = default;

    source_h* do_clone() const override { return new source_h(*this); }

    double wavelength() override { return m_wavelength; }
    std::string units() override { return m_units; }
    int type() override { return m_kind; }

    // The class version of the source interface (once per archive), the constrained-entity base
    // record, the wavelength (8 bytes), the units (string) and the kind (4 bytes).
    void save(cereal::BinaryOutputArchive& archive, unsigned int /*version*/) const override {
        core::entities::save_base_record<scattering::source::abc_source_i>(archive, *this);
        archive(m_wavelength, m_units, m_kind);
    }
    // Nothing of the source's own is stored unless the whole record reads.
    void load(cereal::BinaryInputArchive& archive, unsigned int /*version*/) override {
        core::entities::load_base_record<scattering::source::abc_source_i>(archive, *this);
        double wavelength = 0.0;
        std::string units;
        int kind = 0;
        archive(wavelength, units, kind);
        m_wavelength = wavelength;
        m_units = std::move(units);
        m_kind = kind;
    }

private:
    double m_wavelength = 0.0;
    std::string m_units;
    int m_kind = 0;
};

inline scattering::source_t source(double wavelength, std::string units, int kind) {
    return scattering::source_t(std::make_unique<source_h>(wavelength, std::move(units), kind));
}

}  // namespace tavrel::framework
