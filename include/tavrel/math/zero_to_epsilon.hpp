// Keeps a complex number that is smaller than eps in modulus away from zero, for the divisions
// of the transfer-matrix methods.
#pragma once

#include <complex>

namespace tavrel {

// Below eps in modulus (strictly): eps with the sign of the real part (0 for a real part of 0)
// as the real part, and the imaginary part scaled by eps. Any other z, a NaN included, comes
// back unchanged.
inline std::complex<double> zero_to_epsilon(const std::complex<double>& z, double eps) {
    if (!(eps > std::abs(z))) return z;
    const double real = z.real();
    const double sign = real > 0.0 ? 1.0 : (real < 0.0 ? -1.0 : 0.0);
    return {sign * eps, z.imag() * eps};
}

}  // namespace tavrel
