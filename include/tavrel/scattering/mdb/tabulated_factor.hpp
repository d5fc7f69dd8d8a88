// The tabulated factors' common part: tables of the real and the absorptive part at ascending
// energies (eV), evaluated at the energy of a wavelength that each kind of radiation converts
// its own way.
#pragma once

// Python's header goes first (through the entity base): it fixes feature macros that the
// standard headers read.
#include "tavrel/scattering/mdb/scattering_factor.hpp"

#include <complex>
#include <vector>

#include "tavrel/scattering/mdb/interpolation.hpp"
#include "tavrel/serialization/archives.hpp"

namespace tavrel::scattering::mdb {

// A new factor has empty tables (evaluating it raises); the tables arrive through load. The
// three are meant to have one entry per energy, and f2 to be positive, since it is interpolated
// on logarithms; a stored record is not checked for either.
template <class sf_type>
class abc_sf_h : public abc_sf_i {
public:
    abc_sf_h() = default;
    abc_sf_h(const abc_sf_h&) = default;

    // f1 first: an energy outside the table is reported by that lookup. Each lookup does its own
    // search.
    std::complex<double> operator()(double wavelength) const override {
        const double energy = wl2en(wavelength);
        const double f1 = tavrel::interpolate(energy, m_energies, m_f1, true);
        const double f2 = tavrel::log_interpolate(energy, m_energies, m_f2, true);
        return {f1, -f2};
    }

    // The energy (eV) of the radiation at this wavelength (angstrom).
    virtual double wl2en(double wavelength) const = 0;

    // Three vectors of a u64 count and the values each; the counts are not compared.
    void save(cereal::BinaryOutputArchive& archive, unsigned int /*version*/) const override {
        archive(m_energies, m_f1, m_f2);
    }
    // A short record leaves the tables read before it in place.
    void load(cereal::BinaryInputArchive& archive, unsigned int /*version*/) override {
        archive(m_energies, m_f1, m_f2);
    }

protected:
    std::vector<double> m_energies;
    std::vector<double> m_f1;
    std::vector<double> m_f2;
};

}  // namespace tavrel::scattering::mdb
