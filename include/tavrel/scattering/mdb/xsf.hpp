// The tabulated x-ray factor of an atom: photon energies.
#pragma once

// Python's header goes first (through the entity base): it fixes feature macros that the
// standard headers read.
#include "tavrel/scattering/mdb/tabulated_factor.hpp"

namespace tavrel::scattering::mdb {

template <class sf_type>
class xsf_h : public abc_sf_h<sf_type> {
public:
    xsf_h() = default;
    xsf_h(const xsf_h&) = default;

    xsf_h* do_clone() const override { return new xsf_h(*this); }

    // h c in eV m over the wavelength in metres, in this order: the stored tables were computed
    // with it, and the rewritten 12398.418743309972 / wavelength differs in the last bit for
    // many wavelengths.
    double wl2en(double wavelength) const override { return (1.2398418743309972e-6 / wavelength) * 1e10; }
};

}  // namespace tavrel::scattering::mdb
