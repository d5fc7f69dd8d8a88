// The neutron factor of an isotope whose scattering length does not depend on the wavelength.
#pragma once

// Python's header goes first (through the entity base): it fixes feature macros that the
// standard headers read.
#include "tavrel/scattering/mdb/scattering_factor.hpp"

#include <complex>

#include "tavrel/serialization/archives.hpp"

namespace tavrel::scattering::mdb {

// A new factor holds 0; the value arrives through load.
template <class sf_type>
class nsf_const_h : public abc_sf_i {
public:
    nsf_const_h() = default;
    nsf_const_h(const nsf_const_h&) = default;

    nsf_const_h* do_clone() const override { return new nsf_const_h(*this); }

    std::complex<double> operator()(double /*wavelength*/) const override { return m_value; }

    // The real part, then the imaginary part: 16 bytes.
    void save(cereal::BinaryOutputArchive& archive, unsigned int /*version*/) const override {
        archive(m_value.real(), m_value.imag());
    }
    // A short record leaves the value as it was.
    void load(cereal::BinaryInputArchive& archive, unsigned int /*version*/) override {
        double real = 0, imaginary = 0;
        archive(real, imaginary);
        m_value = {real, imaginary};
    }

protected:
    std::complex<double> m_value;
};

}  // namespace tavrel::scattering::mdb
