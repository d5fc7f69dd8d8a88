// Scattering factors filled the way a database file fills them: a new implementation loads its
// payload, written here from the values given.
#pragma once

#include <complex>
#include <memory>
#include <sstream>
#include <utility>
#include <vector>

#include "support/startup_list.hpp"

namespace tavrel_test {

using tavrel::scattering::sf_t;
using tavrel::scattering::sfq_t;
using xsf = tavrel::scattering::mdb::xsf_h<sf_t>;
using nsf = tavrel::scattering::mdb::nsf_h<sf_t>;
using nsf_const = tavrel::scattering::mdb::nsf_const_h<sf_t>;
using cromermann = tavrel::scattering::mdb::cromermann_h<sfq_t>;
using table = std::vector<double>;

// Loads the payload made of `fields` into `impl`.
template <class Impl, class... Fields>
void load_payload(Impl& impl, const Fields&... fields) {
    std::stringstream bytes;
    {
        cereal::BinaryOutputArchive out(bytes);
        out(fields...);
    }
    cereal::BinaryInputArchive in(bytes);
    impl.load(in, 0);
}

template <class Impl, class... Fields>
std::unique_ptr<Impl> loaded(const Fields&... fields) {
    auto impl = std::make_unique<Impl>();
    load_payload(*impl, fields...);
    return impl;
}

// A tabulated factor (xsf or nsf); the tables need not pair up.
template <class Impl = xsf>
sf_t tabulated_factor(const table& energies, const table& f1, const table& f2) {
    return sf_t(loaded<Impl>(energies, f1, f2));
}

inline sf_t constant_factor(std::complex<double> value) {
    return sf_t(loaded<nsf_const>(value.real(), value.imag()));
}

inline sfq_t cromermann_factor(const table& coefficients) { return sfq_t(loaded<cromermann>(coefficients)); }

}  // namespace tavrel_test
