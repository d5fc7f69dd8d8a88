// The tabulated neutron factor of an isotope: neutron energies.
#pragma once

// Python's header goes first (through the entity base): it fixes feature macros that the
// standard headers read.
#include "tavrel/scattering/mdb/tabulated_factor.hpp"

namespace tavrel::scattering::mdb {

template <class sf_type>
class nsf_h : public abc_sf_h<sf_type> {
public:
    nsf_h() = default;
    nsf_h(const nsf_h&) = default;

    nsf_h* do_clone() const override { return new nsf_h(*this); }

    // h^2 / (2 m_n) in eV angstrom^2 over the squared wavelength, in this order: dividing by the
    // wavelength twice differs in the last bit for many wavelengths.
    double wl2en(double wavelength) const override { return 0.08180420235572412 / (wavelength * wavelength); }
};

}  // namespace tavrel::scattering::mdb
